// _dravelin: the extension behind the dravelin package. It loads the component library and the
// component database as the runner does, drives pipelines with the GIL released, and hands out
// records as dicts or gathered into columns for a DataFrame.
//
// Each read is a host session of its own (host_session.h), so reads in several Python threads run
// at the same time. No call waits for anything a read holds while it holds the GIL: the GIL is
// released around every call into the library, and Python objects are made only from what the
// session has handed over.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "column_builder.h"
#include "error_text.h"
#include "host_session.h"
#include "host_settings_options.h"
#include "parameter_names.h"
#include "python_values.h"
#include "quorl/declared_columns.h"
#include "quorl/exception.h"
#include "quorl/record_ranges.h"
#include "runner_error.h"
#include "source_schema.h"

namespace pyb = pybind11;
using namespace dravelin::py;
using dravelin::Stage;
using dravelin::UsageError;

namespace {

PyObject* g_error = nullptr;  // dravelin.Error

// Raises dravelin.Error(message) with the full text as its details.
void raiseError(const std::string& message, const std::string& details) {
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  PyObject* error = text ? PyObject_CallOneArg(g_error, text) : nullptr;
  Py_XDECREF(text);
  if (!error) return;  // the failure to make it is the error raised
  PyObject* full = PyUnicode_DecodeUTF8(details.data(), static_cast<Py_ssize_t>(details.size()), "replace");
  if (full) {
    PyObject_SetAttrString(error, "details", full);
    Py_DECREF(full);
  }
  PyErr_Clear();
  PyErr_SetObject(g_error, error);
  Py_DECREF(error);
}

using Stages = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// A NUL ends a text in the library's C strings: a value holding one would be cut short there.
void refuseNul(const std::string& text, const std::string& name, const char* what) {
  if (text.find('\0') != std::string::npos)
    throw UsageError("parameter '" + name.substr(0, name.find('\0')) + "': its " + what +
                     " holds a NUL character");
}

std::vector<Stage> specs(const Stages& stages) {
  if (stages.empty()) throw UsageError("no component given");
  std::vector<Stage> out;
  for (const auto& [component, params] : stages) {
    for (const auto& [name, value] : params) {
      refuseNul(name, name, "name");
      refuseNul(value, name, "value");
    }
    out.push_back({component, params, ""});
  }
  return out;
}

// The runner's check of the stages' parameters: a name given twice (in any case) is an error,
// and the lines naming unknown names are answered for the caller to warn or fail with.
std::vector<std::string> checkParameters(const Stages& stages) {
  const std::vector<Stage> s = specs(stages);
  for (const Stage& stage : s) {
    std::set<std::string> seen;
    for (const auto& param : stage.params) dravelin::noteParameterName(seen, param.first, stage.component);
  }
  pyb::gil_scoped_release nogil;
  std::string warning;
  quorl::Ptr<quorl::CComponentDatabase> db = openSessionDatabase(&warning);
  if (!db) return {};  // no database, no definitions to check against (the read warns)
  return dravelin::unknownParameterLines(*db, s);
}

quorl::HostSettings settings(unsigned threads, std::size_t maxValueBytes) {
  quorl::HostSettings s;
  s.threads = threads;
  s.maxValueBytes = maxValueBytes;
  return s;
}

// The settings a read gets, from its keyword options (empty: not given), else the environment,
// else the defaults; inside a Dask task the thread count defaults to 1, since the workers already
// share the processors.
pyb::tuple resolveSettings(const std::string& threads, const std::string& maxValueSize, bool inDaskTask) {
  quorl::HostSettings defaults;
  if (inDaskTask) defaults.threads = 1;
  dravelin::SettingNames names;
  names.threads = "threads";
  names.maxValueSize = "max_value_size";
  quorl::HostSettings s = dravelin::hostSettingsFrom(maxValueSize, threads, names, defaults);
  return pyb::make_tuple(s.threads, s.maxValueBytes);
}

void warnDatabase(const std::string& warning) {
  static bool warned = false;
  if (warning.empty() || warned) return;
  warned = true;
  std::string text = "no component database: " + warning;
  if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0) throw pyb::error_already_set();
}

// Releases a session's objects with the GIL released: ending a run finalises its stages and
// stops their threads, which may take a while and needs no Python.
template <class T>
void release(std::unique_ptr<T>& p) {
  if (!p) return;
#if PY_VERSION_HEX >= 0x030D0000
  const bool finalizing = Py_IsFinalizing();
#else
  const bool finalizing = _Py_IsFinalizing();
#endif
  if (finalizing) {
    p.reset();
    return;
  }
  pyb::gil_scoped_release nogil;
  p.reset();
}

// Ctrl-C during a read: Python's handler only notes the signal, and the read runs with the GIL
// released, so the read asks, now and then, whether a signal came. Only the main thread handles
// signals, so only a read on it asks; it takes the GIL for that at most every 50 ms. A pending
// KeyboardInterrupt (or whatever the handler raised) then ends the read.
class InterruptCheck final : public dravelin::RunObserver {
 public:
  InterruptCheck() : mainThread_(_PyOS_IsMainThread() != 0) {}  // called with the GIL
  void recordMade(quorl::Object*, long long) override { poll(); }
  void finished() override {}
  void poll() {
    if (!mainThread_ || ++calls_ % kCallsPerClockLook != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextLook_) return;
    nextLook_ = now + std::chrono::milliseconds(50);
    pyb::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw pyb::error_already_set();
  }

 private:
  static constexpr unsigned kCallsPerClockLook = 64;
  bool mainThread_;
  unsigned calls_ = 0;
  std::chrono::steady_clock::time_point nextLook_ = std::chrono::steady_clock::now();
};

/// One pass over a pipeline's records.
class RecordIterator {
 public:
  RecordIterator(const Stages& stages, unsigned threads, std::size_t maxValueBytes) {
    auto s = specs(stages);
    std::string warning;
    {
      pyb::gil_scoped_release nogil;
      run_ = std::make_unique<PipelineRun>(s, settings(threads, maxValueBytes), &interrupts_);
      warning = run_->databaseWarning();
    }
    warnDatabase(warning);
  }
  ~RecordIterator() { release(run_); }

  pyb::dict next() {
    // The flag is read and set with the GIL held: a second thread taking records of the same
    // iterator is refused, as a generator refuses it, rather than waiting or racing.
    if (busy_) throw pyb::value_error("the reader's records are being taken by another thread");
    if (!run_) throw pyb::stop_iteration();
    quorl::iDataRecord* r = nullptr;
    busy_ = true;
    try {
      pyb::gil_scoped_release nogil;
      r = run_->next();
    } catch (...) {
      busy_ = false;
      release(run_);
      throw;
    }
    busy_ = false;
    if (!r) {
      release(run_);
      throw pyb::stop_iteration();
    }
    return record(*r);
  }
  void close() {
    if (busy_) throw pyb::value_error("the reader's records are being taken by another thread");
    release(run_);
  }

 private:
  InterruptCheck interrupts_;  // before run_, which reports to it
  std::unique_ptr<PipelineRun> run_;
  bool busy_ = false;
};

// The source stage's record ranges, or a usage error naming the component.
quorl::iRecordRanges& recordRangesOf(PipelineRun& run) {
  auto* ranges = quorl::as<quorl::iRecordRanges>(run.source());
  if (!ranges) throw UsageError("this component cannot read its source in byte ranges");
  return *ranges;
}

pyb::tuple toFrame(const Stages& stages, unsigned threads, std::size_t maxValueBytes, bool infer,
                   std::vector<std::string> keepText, std::optional<std::vector<std::string>> columns,
                   bool flatten, long long maxRows, std::vector<std::string> declared,
                   std::optional<std::pair<std::uint64_t, std::uint64_t>> recordRange) {
  auto s = specs(stages);
  auto builder = std::make_unique<ColumnBuilder>(infer, std::move(keepText), threads);
  builder->flattenNodes(flatten);
  if (columns) builder->onlyColumns(*columns);
  builder->declare(declared);
  std::string warning;
  InterruptCheck interrupts;
  try {
    pyb::gil_scoped_release nogil;
    PipelineRun run(s, settings(threads, maxValueBytes), &interrupts);
    warning = run.databaseWarning();
    if (recordRange) recordRangesOf(run).setRecordRange(recordRange->first, recordRange->second);
    // maxRows < 0: every record; otherwise the run ends (its stages finalised) after that many.
    for (long long made = 0; maxRows < 0 || made < maxRows; ++made) {
      quorl::iDataRecord* r = run.next();
      if (!r) break;
      builder->add(*r);
    }
    // The columns the source declares, those no record held included (a header without rows);
    // later stages may change the records' columns, so a pipeline of one stage only.
    auto* declaring = s.size() == 1 ? quorl::as<quorl::iDeclaredColumns>(run.source()) : nullptr;
    if (declaring) {
      quorl::Array<quorl::WString> names;
      if (declaring->getDeclaredColumns(names)) {
        std::vector<std::string> utf8;
        for (const auto& n : names) utf8.push_back(quorl::toUtf8(n));
        builder->declare(utf8);
      }
    }
    builder->drain();
  } catch (...) {
    release(builder);
    throw;
  }
  warnDatabase(warning);
  // The run is over: the values the builder kept are its own alone.
  return builder->finish();
}

std::vector<std::pair<std::string, std::string>> components() {
  std::vector<std::pair<std::string, std::string>> out;
  pyb::gil_scoped_release nogil;  // the list is converted after the return, with the GIL again
  quorl::Ptr<quorl::CComponentDatabase> db = openRequiredDatabase();
  for (const auto& path : db->componentPaths()) {
    const quorl::CComponentInfo* info = db->lookup(path);
    out.emplace_back(quorl::toUtf8(path), info ? info->getProgId().c_str() : "");
  }
  return out;
}

// A component's definition as describe() answers it, gathered without Python.
struct ParameterHelp {
  std::string name, type, help;
  std::vector<std::string> flags, defaults, legal;
};
struct ComponentHelp {
  std::string name, progId, identifier;
  std::vector<ParameterHelp> parameters;
};

ComponentHelp definitionHelp(const std::string& component) {
  quorl::Ptr<quorl::CComponentDatabase> db = openRequiredDatabase();
  auto info = dravelin::findDefinition(*db, component);
  if (!info) throw UsageError("the component database has no component '" + component + "'");
  ComponentHelp out;
  out.name = quorl::toUtf8(info->getName());
  out.progId = info->getProgId().c_str();
  out.identifier = quorl::toUtf8(info->getIdentifier());
  quorl::Array<quorl::WString> names;
  info->getParameterNames(names);
  for (const auto& name : names) {
    quorl::WString type, help, id;
    unsigned flags = 0;
    if (!info->getParameterInfo(name, type, flags, help, id)) continue;
    ParameterHelp p;
    p.name = quorl::toUtf8(name);
    p.type = quorl::toUtf8(type);
    if (flags & quorl::kParamRequired) p.flags.emplace_back("required");
    if (flags & quorl::kParamVisible) p.flags.emplace_back("visible");
    if (flags & quorl::kParamMultiSelect) p.flags.emplace_back("multi-select");
    if (flags & quorl::kParamHidden) p.flags.emplace_back("hidden");
    if (quorl::iProperty* d = info->getParameters() ? info->getParameters()->findProperty(name) : nullptr) {
      for (std::size_t i = 0; i < d->getValueCount(); ++i) {
        quorl::WString t;
        if (d->getValueAt(i) && d->getValueAt(i)->findString(t)) p.defaults.push_back(quorl::toUtf8(t));
      }
    }
    // A stored secret is never shown.
    if (type.equalsAscii("Password", true) && !p.defaults.empty()) p.defaults = {"********"};
    quorl::Array<quorl::WString> legal;
    if (info->getLegalValues(name, legal))
      for (const auto& v : legal) p.legal.push_back(quorl::toUtf8(v));
    p.help = quorl::toUtf8(help);
    out.parameters.push_back(std::move(p));
  }
  return out;
}

pyb::dict describe(const std::string& component) {
  ComponentHelp h;
  {
    pyb::gil_scoped_release nogil;
    h = definitionHelp(component);
  }
  pyb::dict out;
  out["name"] = h.name;
  out["progid"] = h.progId;
  out["identifier"] = h.identifier;
  pyb::list params;
  for (const ParameterHelp& p : h.parameters) {
    pyb::dict d;
    d["name"] = p.name;
    d["type"] = p.type;
    d["flags"] = pyb::cast(p.flags);
    d["default"] = pyb::cast(p.defaults);
    d["legal"] = pyb::cast(p.legal);
    d["help"] = p.help;
    params.append(d);
  }
  out["parameters"] = params;
  return out;
}

}  // namespace

PYBIND11_MODULE(_dravelin, m) {
  m.doc() = "The component library's host for Python (use the dravelin package)";

  m.def("_init", [](pyb::handle missingClass, pyb::handle errorClass) {
    initValueTypes(missingClass);
    g_error = errorClass.inc_ref().ptr();
  });
  pyb::register_exception_translator([](std::exception_ptr p) {
    if (!g_error) return;  // before _init: pybind11's own translation
    try {
      if (p) std::rethrow_exception(p);
    } catch (const quorl::Exception& e) {
      // The runner's one-line text; the handler chain it shows with --verbose is kept as
      // .details.
      raiseError(dravelin::failureText(e, false), dravelin::failureText(e, true));
    } catch (const UsageError& e) {
      raiseError(e.what(), e.what());
    }
  });

  pyb::class_<RecordIterator>(m, "_RecordIterator")
      .def("__iter__", [](pyb::object self) { return self; })
      .def("__next__", &RecordIterator::next)
      .def("close", &RecordIterator::close);

  m.def(
      "_iterate",
      [](const Stages& stages, unsigned threads, std::size_t maxValueBytes) {
        return std::make_unique<RecordIterator>(stages, threads, maxValueBytes);
      },
      pyb::arg("stages"), pyb::arg("threads"), pyb::arg("max_value_size"));
  m.def("_columns", &toFrame, pyb::arg("stages"), pyb::arg("threads"), pyb::arg("max_value_size"),
        pyb::arg("infer"), pyb::arg("keep_text") = std::vector<std::string>{},
        pyb::arg("columns") = std::nullopt, pyb::arg("flatten") = false, pyb::arg("max_rows") = -1,
        pyb::arg("declared") = std::vector<std::string>{}, pyb::arg("record_range") = std::nullopt);
  m.def("_check_parameters", &checkParameters, pyb::arg("stages"));
  m.def("_settings", &resolveSettings, pyb::arg("threads"), pyb::arg("max_value_size"),
        pyb::arg("in_dask_task"));
  m.def("_components", &components);
  m.def("_describe", &describe, pyb::arg("component"));
  m.def("library_location", &libraryLocation, "Where the component library is loaded from");
  m.def("database_location", &databaseLocation, "Where the component database is opened from");
  m.attr("DEFAULT_MAX_VALUE_SIZE") = quorl::HostSettings::kDefaultMaxValueBytes;

  // The schema of the first stage's source as its JSON text (dravelin schema; source_schema.h).
  m.def(
      "_schema",
      [](const Stages& stages, unsigned threads, std::size_t maxValueBytes) {
        std::vector<Stage> first = specs(Stages{stages.at(0)});
        std::string json;
        {
          // A session of its own, as a read is: no lock, and the GIL released meanwhile.
          pyb::gil_scoped_release nogil;
          quorl::Ptr<quorl::CComponentDatabase> db = openSessionDatabase(nullptr);
          std::vector<dravelin::PipelineStage> built =
              dravelin::buildPipeline(library(), first, db.get(), settings(threads, maxValueBytes));
          json = quorl::schemaJson(dravelin::readSchema(built.at(0)));
        }
        return json;
      },
      pyb::arg("stages"), pyb::arg("threads"), pyb::arg("max_value_size"));
  // One large file in byte ranges (dravelin.dask's blocksize): where its records lie, and where
  // they begin in spans of it. Each reads the source's head (and its first record) first.
  m.def(
      "_record_extent",
      [](const Stages& stages, unsigned threads, std::size_t maxValueBytes) {
        auto s = specs(stages);
        std::uint64_t begin = 0, end = 0;
        quorl::WString why;
        bool ok = false;
        {
          pyb::gil_scoped_release nogil;
          PipelineRun run(s, settings(threads, maxValueBytes));
          run.next();
          ok = recordRangesOf(run).recordExtent(begin, end, why);
        }
        if (!ok) throw UsageError("the source cannot be read in byte ranges: " + quorl::toUtf8(why));
        return std::make_pair(begin, end);
      },
      pyb::arg("stages"), pyb::arg("threads"), pyb::arg("max_value_size"));
  m.def(
      "_scan_record_spans",
      [](const Stages& stages, unsigned threads, std::size_t maxValueBytes,
         const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans) {
        auto s = specs(stages);
        std::vector<std::tuple<std::uint64_t, std::uint64_t, bool, bool>> out;
        {
          pyb::gil_scoped_release nogil;
          PipelineRun run(s, settings(threads, maxValueBytes));
          run.next();
          quorl::iRecordRanges& ranges = recordRangesOf(run);
          for (const auto& [from, to] : spans) {
            quorl::RecordSpanScan scan = ranges.scanRecordSpan(from, to);
            out.emplace_back(scan.firstRecord[0], scan.firstRecord[1], scan.leavesInside[0],
                             scan.leavesInside[1]);
          }
        }
        return out;
      },
      pyb::arg("stages"), pyb::arg("threads"), pyb::arg("max_value_size"), pyb::arg("spans"));
}
