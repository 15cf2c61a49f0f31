#include "column_builder.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "chunk_pipeline.h"
#include "column_buffer.h"
#include "column_name.h"
#include "column_state.h"
#include "nanoseconds.h"
#include "python_values.h"
#include "quorl/json_writer.h"
#include "quorl/property.h"
#include "quorl/worker_threads.h"
#include "record_columns.h"
#include "text_cells.h"

namespace dravelin::py {

namespace pyb = pybind11;

namespace {

// A chunk ends at this many rows or cells, whichever comes first: enough that handing it over
// costs little beside turning it into columns, few enough that the chunks in hand stay small.
constexpr std::size_t kChunkRows = 2048;
constexpr std::size_t kChunkCells = std::size_t{1} << 15;
// Columns are taken by one worker at a time each, so more workers than this seldom find work.
constexpr int kMaxWorkers = 8;

// datetime64[ns] holds about 1677-09-21 to 2262-04-11.
constexpr double kMinNsSeconds = -9223372035.0, kMaxNsSeconds = 9223372035.0;

// An array of n cells of T over storage, which the array then owns.
template <class T>
pyb::array_t<T> arrayOf(BufferStorage released, std::size_t n) {
  auto* storage = new BufferStorage(released);
  pyb::capsule owner(storage, [](void* p) {
    auto* s = static_cast<BufferStorage*>(p);
    BufferStorage::free(s->data, s->reserved);
    delete s;
  });
  return pyb::array_t<T>({static_cast<pyb::ssize_t>(n)}, {static_cast<pyb::ssize_t>(sizeof(T))},
                         static_cast<T*>(storage->data), owner);
}

template <class T>
pyb::array_t<T> arrayOf(ColumnBuffer<T>&& v) {
  const std::size_t n = v.size();
  return arrayOf<T>(v.release(), n);
}

// One byte per cell, 1 where missing; dravelin._frame views it as booleans.
pyb::array maskArray(ColumnBuffer<std::uint8_t>&& m) { return arrayOf(std::move(m)); }

// An object array of n cells, each given by fill(row) as a new reference.
template <class Fill>
pyb::array objectArray(std::size_t n, Fill&& fill) {
  pyb::array out(pyb::dtype("O"), std::vector<pyb::ssize_t>{static_cast<pyb::ssize_t>(n)});
  auto** cells = static_cast<PyObject**>(out.mutable_data());
  for (std::size_t r = 0; r < n; ++r) {
    PyObject* v = fill(r);
    if (!v) throw pyb::error_already_set();
    PyObject* old = cells[r];
    cells[r] = v;
    Py_XDECREF(old);
  }
  return out;
}

// An object array of an interned text column's n cells: each distinct text's str shared by the
// cells that hold it, None where missing. The cells are written into storage of the builder's own
// (numpy's would first be filled with None, one reference at a time), and the references are
// added to each str's count once, from the column's count of each text, so that the loop over the
// cells touches no count at all. The array does not own its storage: the capsule that owns it
// gives back the references of whatever the cells hold when the last view of it goes.
pyb::array sharedTextArray(std::size_t n, const std::vector<PyObject*>& strs, const TextCells& t,
                           const ColumnBuffer<std::uint8_t>& mask) {
  ColumnBuffer<PyObject*> storage;
  const std::uint32_t* ids = t.ids();
  const std::uint8_t* missing = mask.data();
  std::vector<Py_ssize_t> uses(strs.size());
  for (std::uint32_t id = 0; id < strs.size(); ++id) uses[id] = static_cast<Py_ssize_t>(t.count(id));
  Py_ssize_t missingCells = 0;
  {
    // The loop over the cells calls no Python and touches no count, so it runs with the GIL
    // released: reads finishing in other threads at the same time need not wait for it.
    pyb::gil_scoped_release nogil;
    storage.resize(n);
    PyObject** cells = storage.data();
    for (std::size_t r = 0; r < n; ++r) {
      PyObject* o = strs[ids[r]];
      if (missing[r]) [[unlikely]] {
        // A missing cell keeps a text's number (the empty one's), but holds None.
        o = Py_None;
        ++missingCells;
        --uses[ids[r]];
      }
      cells[r] = o;
    }
  }
  for (std::uint32_t id = 0; id < strs.size(); ++id) Py_SET_REFCNT(strs[id], Py_REFCNT(strs[id]) + uses[id]);
  Py_SET_REFCNT(Py_None, Py_REFCNT(Py_None) + missingCells);
  struct Owned {
    BufferStorage storage;
    std::size_t n;
  };
  auto* owned = new Owned{storage.release(), n};
  pyb::capsule owner(owned, [](void* p) {
    auto* o = static_cast<Owned*>(p);
    auto** held = static_cast<PyObject**>(o->storage.data);
    for (std::size_t r = 0; r < o->n; ++r) Py_XDECREF(held[r]);
    BufferStorage::free(o->storage.data, o->storage.reserved);
    delete o;
  });
  return pyb::array(pyb::dtype("O"), {static_cast<pyb::ssize_t>(n)},
                    {static_cast<pyb::ssize_t>(sizeof(PyObject*))}, owned->storage.data, owner);
}

PyObject* timeObject(double seconds) {
  quorl::DateTimeValue t;
  t.setSeconds(seconds);
  return dateTime(seconds, t.toIso()).release().ptr();
}

// An object column's cell as Python: the record's property as the records give it, or the value.
PyObject* objectCell(const ObjectCell& c) {
  if (c.property) return property(*c.property).release().ptr();
  switch (c.kind) {
    case Kind::kText:
      return newStr(c.text.data(), c.text.size());
    case Kind::kInt:
      return PyLong_FromLongLong(c.i);
    case Kind::kDouble:
      return PyFloat_FromDouble(c.d);
    case Kind::kBool:
      return PyBool_FromLong(c.b ? 1 : 0);
    case Kind::kTime:
      return timeObject(c.d);
    default:
      return Py_NewRef(Py_None);
  }
}

// A cell the common classes below do not cover.
[[gnu::noinline]] void copyOtherCell(const quorl::iProperty& p, const quorl::Value* v, RawColumn& raw) {
  switch (v->getType()) {
    case quorl::kStringType: {
      const quorl::WString& t = static_cast<const quorl::StringValue*>(v)->str();
      return raw.pushUnits(CellTag::kText, t.data(), t.size());
    }
    case quorl::kDoubleType:
      return raw.pushDouble(CellTag::kDouble, v->getDouble());
    case quorl::kIntegerType:
      return raw.pushInt(CellTag::kInt, v->getInteger());
    case quorl::kBooleanType:
      return raw.pushInt(CellTag::kBool, v->getBoolean() ? 1 : 0);
    case quorl::kDateTimeType:
      return raw.pushDouble(CellTag::kTime, static_cast<const quorl::DateTimeValue*>(v)->seconds());
    case quorl::kMissingType: {
      const quorl::WString& t = static_cast<const quorl::MissingValue*>(v)->getMissingString();
      if (quorl::json::isPlainMissingText(t)) return raw.push(CellTag::kMissing);
      return raw.pushUnits(CellTag::kMissingText, t.data(), t.size());
    }
    case quorl::kNullType:
      return raw.push(CellTag::kMissing);
    default:
      raw.objects.push_back(p.copy());
      return raw.push(CellTag::kObject);
  }
}

// The cell of one property, as the caller's thread copies it out of the record. The classes
// most cells hold (texts, doubles, integers, date-times) are told by the address of their type
// description and read without a virtual call.
[[gnu::always_inline]] inline void copyCell(const quorl::iProperty& p, RawColumn& raw) {
  const quorl::ValueList& values = p.getValues();
  const quorl::Value* v = values.single();
  if (!v) [[unlikely]] {
    if (values.empty()) return raw.push(CellTag::kMissing);
    raw.objects.push_back(p.copy());
    return raw.push(CellTag::kObject);
  }
  const std::type_info& type = typeid(*v);
  if (&type == &typeid(quorl::StringValue)) {
    const quorl::WString& t = static_cast<const quorl::StringValue*>(v)->str();
    return raw.pushUnits(CellTag::kText, t.data(), t.size());
  }
  if (&type == &typeid(quorl::DoubleValue))
    return raw.pushDouble(CellTag::kDouble,
                          static_cast<const quorl::DoubleValue*>(v)->DoubleValue::getDouble());
  if (&type == &typeid(quorl::IntegerValue))
    return raw.pushInt(CellTag::kInt, static_cast<const quorl::IntegerValue*>(v)->IntegerValue::getInteger());
  if (&type == &typeid(quorl::DateTimeValue))
    return raw.pushDouble(CellTag::kTime, static_cast<const quorl::DateTimeValue*>(v)->seconds());
  copyOtherCell(p, v, raw);
}

// An integer column some of whose integers lie beyond int64 (their texts in originals): uint64
// (UInt64 with missing cells) when every integer fits it, else Python ints; the kind's name.
const char* bigIntegerColumn(ColumnState& c, std::size_t n, pyb::object& data, pyb::object& mask) {
  std::vector<std::uint64_t> big(c.bigRows.size());
  bool fits = true;
  for (std::size_t b = 0, o = 0; b < c.bigRows.size() && fits; ++b) {
    while (c.originals[o].first < c.bigRows[b]) ++o;
    const Units& u = c.originals[o].second;
    std::string t(u.begin(), u.end());
    const char* from = t[0] == '+' ? t.data() + 1 : t.data();
    auto res = std::from_chars(from, t.data() + t.size(), big[b]);
    fits = res.ec == std::errc() && res.ptr == t.data() + t.size();
  }
  for (std::size_t r = 0; r < n && fits; ++r) fits = c.mask[r] || c.ints[r] >= 0;
  if (fits) {
    ColumnBuffer<std::uint64_t> cells;
    cells.resize(n);
    for (std::size_t r = 0; r < n; ++r) cells[r] = static_cast<std::uint64_t>(c.ints[r]);
    for (std::size_t b = 0; b < c.bigRows.size(); ++b) cells[c.bigRows[b]] = big[b];
    data = arrayOf(std::move(cells));
    if (!c.anyMissing) return "uint64";
    mask = maskArray(std::move(c.mask));
    return "UInt64";
  }
  std::size_t b = 0, o = 0;
  data = objectArray(n, [&](std::size_t r) -> PyObject* {
    if (c.mask[r]) return Py_NewRef(Py_None);
    if (b < c.bigRows.size() && c.bigRows[b] == r) {
      ++b;
      while (c.originals[o].first < r) ++o;
      const Units& u = c.originals[o].second;
      std::string t(u.begin(), u.end());
      return PyLong_FromString(t.c_str(), nullptr, 10);
    }
    return PyLong_FromLongLong(c.ints[r]);
  });
  return "object";
}

}  // namespace

ColumnBuilder::ColumnBuilder(bool infer, std::vector<std::string> keepText, unsigned threads)
    : infer_(infer), keepText_(std::move(keepText)) {
  const int workers = std::min(quorl::parallel::workersFor(threads), kMaxWorkers);
  pipeline_ = std::make_unique<ChunkPipeline>(
      workers, [](void* column, RawColumn& cells) { static_cast<ColumnState*>(column)->take(cells); });
}
ColumnBuilder::~ColumnBuilder() { pipeline_.reset(); }

ColumnState& ColumnBuilder::addColumn(const quorl::WString& name, std::string utf8, bool isNode) {
  auto c = std::make_unique<ColumnState>();
  c->name = name;
  c->isNode = isNode;
  c->infer = infer_ && std::find(keepText_.begin(), keepText_.end(), utf8) == keepText_.end();
  c->emptyMissing = infer_;
  c->utf8 = std::move(utf8);
  // Rows before the column first appeared are missing: those before the current chunk here, the
  // chunk's own as its first cells.
  RawChunk& chunk = pipeline_->current();
  c->startMissing(isNode ? rows_ : rows_ - chunk.rows);
  if (isNode) {
    c->kind = Kind::kObject;
    c->nodes.resize(rows_);
  }
  pipeline_->addColumn(isNode ? nullptr : c.get());
  RawColumn& raw = chunk.columns.back();
  if (!isNode)
    for (std::size_t r = 0; r < chunk.rows; ++r) raw.push(CellTag::kMissing);
  columns_.push_back(std::move(c));
  return *columns_.back();
}

std::size_t ColumnBuilder::slotFor(const quorl::WString& name, std::string utf8) {
  auto it = byName_.find(utf8);
  if (it != byName_.end()) return it->second;
  std::size_t column = kSkip;
  if (!projected_) {
    column = columns_.size();
    addColumn(name, utf8, false);
  }
  const std::size_t slot = names_.size();
  names_.emplace_back(name);
  slotColumn_.push_back(column);
  seen_.push_back(0);
  byName_.emplace(std::move(utf8), slot);
  return slot;
}

std::size_t ColumnBuilder::columnFor(const quorl::iProperty& p, std::size_t position) {
  const std::size_t slot = slotFor(p.getName(), quorl::toUtf8(p.getName()));
  seen_[slot] = 1;
  if (position >= lastOrder_.size()) lastOrder_.resize(position + 1);
  lastOrder_[position] = slot;
  return slotColumn_[slot];
}

void ColumnBuilder::onlyColumns(const std::vector<std::string>& names) {
  projected_ = false;
  wantsNode_ = false;
  for (const auto& n : names) {
    if (!flatten_ && n == "_node") {
      wantsNode_ = true;  // the data objects' own column, made as they come
      continue;
    }
    slotFor(quorl::fromUtf8(n), n);
  }
  projected_ = true;
}

void ColumnBuilder::declare(const std::vector<std::string>& names) {
  declared_.clear();
  for (const auto& n : names) {
    const std::size_t slot = slotFor(quorl::fromUtf8(n), n);
    seen_[slot] = 1;
    declared_.push_back(slot);
  }
}

void ColumnBuilder::addNodeCells(quorl::iNode& node, quorl::iPropertyCollection& props, std::size_t row,
                                 std::size_t& filled) {
  std::unordered_set<std::string> own;
  for (std::size_t i = 0; i < props.getCount(); ++i)
    own.insert(quorl::toUtf8(props.getPropertyAt(i)->getName()));
  dravelin::visitNodeColumns(node, own, [&](const std::string& name, const quorl::iProperty& p) {
    const std::size_t slot = slotFor(quorl::fromUtf8(name), name);
    seen_[slot] = 1;
    const std::size_t column = slotColumn_[slot];
    if (column == kSkip) return;
    RawColumn& raw = pipeline_->current().columns[column];
    if (raw.size() > row) return;  // a name seen twice keeps its first value
    copyCell(p, raw);
    ++filled;
  });
}

ColumnState& ColumnBuilder::nodeColumn() {
  if (nodeColumn_ == static_cast<std::size_t>(-1)) {
    nodeColumn_ = columns_.size();
    addColumn(quorl::fromUtf8("_node"), "_node", true);
  }
  return *columns_[nodeColumn_];
}

void ColumnBuilder::add(quorl::iDataRecord& record) {
  quorl::iPropertyCollection& props = *record.getProperties();
  // The host's own collection (every reader's records) is told by its type description and asked
  // without virtual calls.
  const quorl::CPropertyCollection* own = &typeid(props) == &typeid(quorl::CPropertyCollection)
                                              ? static_cast<const quorl::CPropertyCollection*>(&props)
                                              : nullptr;
  const std::size_t count = own ? own->CPropertyCollection::getCount() : props.getCount();
  RawChunk& chunk = pipeline_->current();  // a new column adds to it, but it stays the same chunk
  const std::size_t row = chunk.rows;
  std::size_t filled = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const quorl::iProperty& p = own ? *own->CPropertyCollection::getPropertyAt(i) : *props.getPropertyAt(i);
    // Records mostly hold the same names in the same places as the record before.
    std::size_t index;
    if (i < lastOrder_.size() && names_[lastOrder_[i]].matches(p.getName()))
      index = slotColumn_[lastOrder_[i]];
    else
      index = columnFor(p, i);
    if (index == kSkip) continue;
    RawColumn& raw = chunk.columns[index];
    if (raw.size() > row) continue;  // a name seen twice in one record keeps its first value
    copyCell(p, raw);
    ++filled;
  }
  if (quorl::iNode* n = record.getNode(); n && flatten_) {
    addNodeCells(*n, props, row, filled);
  } else if (n && (!projected_ || wantsNode_)) {
    ColumnState& c = nodeColumn();
    c.nodes.push_back(n->cloneNode());
    c.mask.push_back(0);
    ++c.rows;
  }
  ++rows_;
  // Columns the record has no cell of get a missing one (the node column is never filled above).
  if (filled < chunk.columns.size()) {
    for (std::size_t k = 0; k < chunk.columns.size(); ++k) {
      if (k == nodeColumn_) {
        ColumnState& c = *columns_[k];
        if (c.rows < rows_) c.pushMissing();
      } else if (chunk.columns[k].size() <= row) {
        chunk.columns[k].push(CellTag::kMissing);
      }
    }
  }
  ++chunk.rows;
  chunk.cells += chunk.columns.size();
  if (chunk.rows >= kChunkRows || chunk.cells >= kChunkCells) pipeline_->handOver();
}

void ColumnBuilder::drain() { pipeline_->drain(); }

pyb::tuple ColumnBuilder::finish() {
  pipeline_->drain();
  // Columns asked for by name that neither a record nor the source's declaration held.
  pyb::list absent;
  for (std::size_t slot = 0; slot < names_.size(); ++slot)
    if (!seen_[slot] && slotColumn_[slot] != kSkip)
      absent.append(pyb::reinterpret_steal<pyb::object>(newStr(names_[slot].text())));
  // When the records hold declared columns only, the columns come in the source's order (a
  // record may leave out an empty cell and so name a later column first); otherwise (several
  // sources, columns the reader adds) in order of first appearance. Projected columns keep the
  // order asked for.
  std::vector<std::size_t> order;
  std::vector<std::uint8_t> placed(columns_.size(), 0);
  if (!projected_ && !declared_.empty()) {
    std::vector<std::uint8_t> isDeclared(columns_.size(), 0);
    for (std::size_t slot : declared_)
      if (slotColumn_[slot] != kSkip) isDeclared[slotColumn_[slot]] = 1;
    if (std::find(isDeclared.begin(), isDeclared.end(), 0) == isDeclared.end()) {
      for (std::size_t slot : declared_) {
        const std::size_t k = slotColumn_[slot];
        if (!placed[k]) {
          placed[k] = 1;
          order.push_back(k);
        }
      }
    }
  }
  for (std::size_t k = 0; k < columns_.size(); ++k)
    if (!placed[k]) order.push_back(k);
  pyb::list out;
  pyb::dict missingTexts;
  const std::size_t n = rows_;
  for (std::size_t k : order) {
    auto& cp = columns_[k];
    ColumnState& c = *cp;
    pyb::object name = pyb::reinterpret_steal<pyb::object>(newStr(c.name));
    if (!c.missingTexts.empty()) {
      pyb::dict rows;
      for (auto& [r, t] : c.missingTexts)
        rows[pyb::int_(r)] = pyb::reinterpret_steal<pyb::object>(newStr(t.data(), t.size()));
      missingTexts[name] = rows;
    }
    pyb::object data, mask = pyb::none();
    const char* kind = "object";
    switch (c.kind) {
      case Kind::kEmpty:
        if (infer_ && n > 0) {
          // Nothing but missing cells: NaN, as read_csv gives such a column.
          ColumnBuffer<double> nan;
          nan.assign(n, std::numeric_limits<double>::quiet_NaN());
          data = arrayOf(std::move(nan));
          kind = "float64";
        } else {
          data = objectArray(n, [](std::size_t) { return Py_NewRef(Py_None); });
        }
        break;
      case Kind::kInt:
        if (!c.bigRows.empty()) {
          kind = bigIntegerColumn(c, n, data, mask);
          break;
        }
        data = arrayOf(std::move(c.ints));
        kind = "int64";
        if (c.anyMissing) {
          kind = "Int64";
          mask = maskArray(std::move(c.mask));
        }
        break;
      case Kind::kDouble:
        data = arrayOf(std::move(c.doubles));
        kind = "float64";
        break;
      case Kind::kBool:
        data = arrayOf(std::move(c.bools));
        kind = "bool";
        if (c.anyMissing) {
          kind = "boolean";
          mask = maskArray(std::move(c.mask));
        }
        break;
      case Kind::kTime: {
        bool fits = true;
        for (std::size_t r = 0; r < n && fits; ++r)
          if (!c.mask[r])
            fits =
                std::isfinite(c.doubles[r]) && c.doubles[r] > kMinNsSeconds && c.doubles[r] < kMaxNsSeconds;
        if (fits) {
          // The counts take the seconds' place in the column's own storage.
          double* cells = c.doubles.data();
          for (std::size_t r = 0; r < n; ++r) {
            const long long ns = c.mask[r] ? std::numeric_limits<long long>::min()  // NaT
                                           : nanosecondsOf(cells[r]);
            std::memcpy(cells + r, &ns, sizeof ns);
          }
          data = arrayOf<long long>(c.doubles.release(), n);
          kind = "datetime64[ns]";
        } else {
          // A date outside datetime64[ns]'s range keeps the column as datetime objects.
          data = objectArray(n, [&](std::size_t r) -> PyObject* {
            if (c.mask[r]) return Py_NewRef(Py_None);
            return timeObject(c.doubles[r]);
          });
        }
        break;
      }
      case Kind::kText: {
        const TextCells& t = c.texts;
        if (t.interned()) {
          // One str per distinct text, shared by the cells that hold it.
          std::vector<PyObject*> strs(t.distinct(), nullptr);
          struct Release {
            std::vector<PyObject*>& strs;
            ~Release() {
              for (PyObject* o : strs) Py_XDECREF(o);
            }
          } release{strs};
          for (std::uint32_t id = 0; id < strs.size(); ++id) {
            TextView v = t.distinctText(id);
            if (!(strs[id] = newStr(v.data, v.size))) throw pyb::error_already_set();
          }
          data = sharedTextArray(n, strs, t, c.mask);
        } else {
          data = objectArray(n, [&](std::size_t r) -> PyObject* {
            if (c.mask[r]) return Py_NewRef(Py_None);
            TextView v = t.at(r);
            return newStr(v.data, v.size);
          });
        }
        c.texts.clear();
        break;
      }
      case Kind::kObject:
        if (c.isNode) {
          data = objectArray(n, [&](std::size_t r) -> PyObject* {
            if (!c.nodes[r]) return Py_NewRef(Py_None);
            return node(*c.nodes[r]).release().ptr();
          });
          c.nodes = {};
        } else {
          data = objectArray(n, [&](std::size_t r) -> PyObject* { return objectCell(c.cells[r]); });
          c.cells = {};
        }
        break;
    }
    out.append(pyb::make_tuple(name, kind, data, mask));
    cp.reset();
  }
  columns_.clear();
  names_.clear();
  slotColumn_.clear();
  seen_.clear();
  declared_.clear();
  byName_.clear();
  lastOrder_.clear();
  nodeColumn_ = static_cast<std::size_t>(-1);
  rows_ = 0;
  pipeline_.reset();
  return pyb::make_tuple(n, out, missingTexts, absent);
}

}  // namespace dravelin::py
