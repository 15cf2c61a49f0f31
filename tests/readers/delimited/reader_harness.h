#pragma once
// Runs the delimited reader over files written at test time and collects what it produces.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "quorl/context.h"
#include "quorl/data_record.h"
#include "readers/delimited/delimited_reader.h"
#include "tests/support/temp_folder.h"

namespace delimited_test {

/// A property as the tests see it: its values' texts ("<null>" for a null value, an array's
/// items one by one) and whether it was defined without a value.
struct Cell {
  std::vector<std::string> values;
  int type = -1;  // type of the first value; -1 when defined empty
  bool operator==(const Cell&) const = default;
};

struct Record {
  std::vector<std::string> names;  // in the order the properties were set
  std::map<std::string, Cell> cells;
  int outcome = -1;
  std::string text(const std::string& name) const {
    auto it = cells.find(name);
    return it == cells.end() || it->second.values.empty() ? std::string("<absent>") : it->second.values[0];
  }
};

inline Record collect(quorl::iDataRecord& record) {
  Record r;
  r.outcome = record.getOutcome();
  quorl::iPropertyCollection* props = record.getProperties();
  for (std::size_t i = 0; i < props->getCount(); ++i) {
    quorl::iProperty* p = props->getPropertyAt(i);
    std::string name = quorl::toUtf8(p->getName());
    r.names.push_back(name);
    Cell cell;
    for (std::size_t k = 0; k < p->getValueCount(); ++k) {
      quorl::Value* v = p->getValueAt(k);
      if (k == 0) cell.type = v->getType();
      if (v->isNull()) {
        cell.values.push_back("<null>");
      } else if (auto* a = quorl::as<quorl::StringArrayValue>(v)) {
        for (const auto& item : a->getArray()) cell.values.push_back(quorl::toUtf8(item));
      } else {
        cell.values.push_back(quorl::toUtf8(v->getString()));
      }
    }
    r.cells[name] = cell;
  }
  return r;
}

/// A scratch folder per test, removed afterwards.
class ScratchDir {
 public:
  std::string write(const std::string& name, const std::string& bytes) const {
    return folder_.write(name, bytes);
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

 private:
  testsupport::TempFolder folder_{"delimited"};
};

using Params = std::vector<std::pair<std::string, std::string>>;

/// One reader run: initialise with the parameters, then onProcess with a fresh record while it
/// answers 2, then finalise.
struct ReaderRun {
  std::vector<Record> records;
  quorl::Ptr<quorl::CContext> context;

  /// Records with outcome 1 only.
  std::vector<Record> passedRecords;
  const std::vector<Record>& passed() const { return passedRecords; }
  /// Items of the global "DelimitedComments" property.
  std::vector<std::string> comments() const {
    std::vector<std::string> out;
    quorl::iProperty* p = context->getGlobalProperties()->findProperty(quorl::W("DelimitedComments"));
    if (!p || !p->getValue()) return out;
    if (auto* a = quorl::as<quorl::StringArrayValue>(p->getValue()))
      for (const auto& item : a->getArray()) out.push_back(quorl::toUtf8(item));
    return out;
  }
};

inline quorl::Ptr<quorl::CPropertyCollection> makeParams(const Params& params) {
  auto collection = quorl::CPropertyCollection::newInstance();
  for (const auto& [name, value] : params)
    collection->setString(quorl::fromUtf8(name), quorl::fromUtf8(value));
  return collection;
}

inline ReaderRun runReader(CDelimitedReader& reader, const Params& params,
                           quorl::Ptr<quorl::CContext> context = quorl::CContext::newInstance()) {
  ReaderRun run;
  run.context = context;
  context->setParameters(makeParams(params).get());
  quorl::ComponentState state = reader.onInitialize(context.get());
  int guard = 0;
  while (state == quorl::kStateMore && ++guard < 1000000) {
    auto record = quorl::CDataRecord::newInstance();
    state = reader.onProcess(context.get(), record.get());
    if (state != quorl::kStateMore) break;
    run.records.push_back(collect(*record));
    if (run.records.back().outcome == 1) run.passedRecords.push_back(run.records.back());
  }
  reader.onFinalize(context.get());
  return run;
}

/// A reader made the way the host makes it, through its class object.
inline quorl::Ptr<CDelimitedReader> newReader() {
  quorl::Object* made = CDelimitedReader::statics().classObject.createInstance();
  return quorl::Ptr<CDelimitedReader>(quorl::as<CDelimitedReader>(made));
}

inline ReaderRun runReader(const Params& params,
                           quorl::Ptr<quorl::CContext> context = quorl::CContext::newInstance()) {
  return runReader(*newReader(), params, context);
}

/// The failure text of a run that is expected to fail, or "" when it did not fail.
inline std::string failureOf(const Params& params) {
  try {
    runReader(params);
  } catch (const quorl::Exception& e) {
    return e.utf8();
  }
  return "";
}

}  // namespace delimited_test
