/*
 * Turns the library's values, properties, nodes and records into new Python objects that copy what
 * they hold, so a dict stays valid after its record is refilled. record() builds on properties()
 * and node(), which reach value() through property(); value() picks the Python type from the
 * value's type tag and calls itself for nested arrays. initValueTypes() must run first, since
 * date-times and marked missings use what it stores. Everything here needs the GIL.
 */
#include "python_values.h"

#include <datetime.h>

#include <cmath>

#include "quorl/json_writer.h"

namespace dravelin::py {

namespace pyb = pybind11;

namespace {

PyObject* g_missingClass = nullptr;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long long z, int& y, int& m, int& d) {
  // Counts days from 0000-03-01, so that a year starts in March and the leap day falls at its end.
  // Day 0 gives z = 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which is January 1 of
  // 1969 + 1 = 1970.
  z += 719468;
  // Rounds down for negative z too, which keeps doe within 0 to 146096.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Takes over a new reference. Null means the Python call failed with its error set, which is
// thrown on as a C++ exception.
pyb::object steal(PyObject* o) {
  if (!o) throw pyb::error_already_set();
  return pyb::reinterpret_steal<pyb::object>(o);
}

// Walks the flat elements with the last dimension running fastest; pos is shared by all levels of
// the recursion, so each inner list goes on where the one before stopped. Dimensions {2, 3} give
// elements 0 to 2 in the first list and 3 to 5 in the second. The dimensions must not be empty.
void appendNd(pyb::list& out, const quorl::NDimensionalValueArrayValue& a, std::size_t depth,
              std::size_t& pos) {
  const auto& dims = a.getDimensions();
  for (unsigned k = 0; k < dims[depth]; ++k) {
    if (depth + 1 == dims.size()) {
      out.append(value(a.elements()[pos++].get()));
    } else {
      pyb::list inner;
      appendNd(inner, a, depth + 1, pos);
      out.append(inner);
    }
  }
}

}  // namespace

void initValueTypes(pyb::handle missingClass) {
  // Fills the PyDateTimeAPI pointer, which is static to each source file, so the import has to
  // happen in the file that makes the datetimes.
  PyDateTime_IMPORT;
  if (!PyDateTimeAPI) throw pyb::error_already_set();
  g_missingClass = missingClass.inc_ref().ptr();  // kept for the life of the process
}

PyObject* newStr(const quorl::wchar* units, std::size_t n) {
  bool surrogates = false;
  for (std::size_t i = 0; i < n; ++i) {
    // True for 0xD800 to 0xDFFF. Text without such units can be copied unit by unit; a surrogate
    // pair has to be decoded to become one character.
    if ((units[i] & 0xF800) == 0xD800) {
      surrogates = true;
      break;
    }
  }
  if (!surrogates) return PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, units, static_cast<Py_ssize_t>(n));
  int byteorder = -1;  // little-endian units in memory order, as on every platform we build for
  // A lone surrogate is kept as one, as the text held it.
  return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(units), static_cast<Py_ssize_t>(n * 2),
                               "surrogatepass", &byteorder);
}

pyb::object dateTime(double t, const quorl::WString& isoText) {
  if (std::isfinite(t)) {
    // Floor, not truncation, keeps the microseconds from going negative: -0.25 gives whole -1 and
    // micro 750000, which ends as 1969-12-31 23:59:59.75.
    double whole = std::floor(t);
    long long micro = std::llround((t - whole) * 1e6);
    if (whole > -62135596800.0 && whole < 253402300800.0) {
      long long secs = static_cast<long long>(whole);
      // Rounding can reach a full second: a fraction of 0.9999996 gives 1000000, which datetime
      // refuses, so it is carried over.
      if (micro >= 1000000) {
        micro -= 1000000;
        ++secs;
      }
      // Division rounded down, so that rest lies within 0 to 86399: secs -1 gives day -1 and rest
      // 86399.
      long long days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
      long long rest = secs - days * 86400;
      int y, m, d;
      civilFromDays(days, y, m, d);
      // The carry above can still step into year 10000; such a time falls through to its ISO text,
      // as do infinities and NaN.
      if (y >= 1 && y <= 9999) {
        return steal(PyDateTime_FromDateAndTime(y, m, d, static_cast<int>(rest / 3600),
                                                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60),
                                                static_cast<int>(micro)));
      }
    }
  }
  return steal(newStr(isoText));
}

pyb::object missing(const quorl::WString& text) {
  // A text that marks no particular kind of missing ("", ".") is plain missing, null in the JSON.
  if (quorl::json::isPlainMissingText(text)) return pyb::none();
  pyb::object t = steal(newStr(text));
  return steal(PyObject_CallOneArg(g_missingClass, t.ptr()));
}

pyb::object value(const quorl::Value* v) {
  // Null elements of flexible and n-dimensional arrays come through here too and become None, so
  // the other elements keep their places.
  if (!v) return pyb::none();
  switch (v->getType()) {
    case quorl::kMissingType:
      return missing(static_cast<const quorl::MissingValue*>(v)->getMissingString());
    case quorl::kNullType:
      return pyb::none();
    case quorl::kBooleanType:
      return pyb::bool_(v->getBoolean());
    case quorl::kIntegerType:
      return steal(PyLong_FromLongLong(v->getInteger()));
    case quorl::kDoubleType:
      return steal(PyFloat_FromDouble(v->getDouble()));
    case quorl::kDateTimeType: {
      auto* dt = static_cast<const quorl::DateTimeValue*>(v);
      return dateTime(dt->seconds(), dt->toIso());
    }
    case quorl::kStringType:
      return steal(newStr(static_cast<const quorl::StringValue*>(v)->str()));
    case quorl::kByteArrayType: {
      const auto& a = static_cast<const quorl::ByteArrayValue*>(v)->getArray();
      return steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(a.data()),
                                             static_cast<Py_ssize_t>(a.size())));
    }
    case quorl::kStringArrayType: {
      const auto& a = static_cast<const quorl::StringArrayValue*>(v)->getArray();
      pyb::list out(a.size());
      for (std::size_t i = 0; i < a.size(); ++i) PyList_SET_ITEM(out.ptr(), i, newStr(a[i]));
      return out;
    }
    case quorl::kIntegerArrayType: {
      const auto& a = static_cast<const quorl::IntegerArrayValue*>(v)->getArray();
      pyb::list out(a.size());
      for (std::size_t i = 0; i < a.size(); ++i) PyList_SET_ITEM(out.ptr(), i, PyLong_FromLongLong(a[i]));
      return out;
    }
    case quorl::kDoubleArrayType: {
      const auto& a = static_cast<const quorl::DoubleArrayValue*>(v)->getArray();
      pyb::list out(a.size());
      for (std::size_t i = 0; i < a.size(); ++i) PyList_SET_ITEM(out.ptr(), i, PyFloat_FromDouble(a[i]));
      return out;
    }
    case quorl::kFlexArrayType: {
      const auto& a = static_cast<const quorl::FlexArrayValue*>(v)->getArray();
      pyb::list out;
      for (std::size_t i = 0; i < a.size(); ++i) out.append(value(a[i].get()));
      return out;
    }
    case quorl::kNDimensionalArrayType: {
      auto* nd = static_cast<const quorl::NDimensionalValueArrayValue*>(v);
      pyb::list out;
      // Without dimensions there is no dims[0] for appendNd to read.
      if (nd->getDimensions().empty()) return out;
      std::size_t pos = 0;
      appendNd(out, *nd, 0, pos);
      return out;
    }
    default:
      return steal(newStr(v->getString()));
  }
}

// The shape follows the count: no value gives None, one gives the bare value, more give a list. A
// single value that is itself an array also gives a list, so the two cases look alike in Python.
pyb::object property(const quorl::iProperty& p) {
  std::size_t n = p.getValueCount();
  if (n == 0) return pyb::none();
  if (n == 1) return value(p.getValue());
  pyb::list out(n);
  // PyList_SET_ITEM takes over the reference, hence release(). If value() throws midway, the list
  // is freed with its remaining slots still null.
  for (std::size_t k = 0; k < n; ++k) PyList_SET_ITEM(out.ptr(), k, value(p.getValueAt(k)).release().ptr());
  return out;
}

pyb::dict properties(const quorl::iPropertyCollection& props) {
  pyb::dict out;
  for (std::size_t i = 0; i < props.getCount(); ++i) {
    quorl::iProperty* p = props.getPropertyAt(i);
    pyb::object name = steal(newStr(p->getName()));
    // PyDict_SetItem takes references of its own, so both temporaries may go. A repeated name
    // keeps the last value.
    if (PyDict_SetItem(out.ptr(), name.ptr(), property(*p).ptr()) != 0) throw pyb::error_already_set();
  }
  return out;
}

pyb::dict node(quorl::iNode& n) {
  pyb::dict out;
  out["type"] = steal(newStr(n.getNodeType()));
  out["properties"] = properties(*n.getNodeProperties());
  // A leaf has no "children" key at all, rather than an empty list.
  if (n.getChildCount()) {
    pyb::list children;
    for (std::size_t i = 0; i < n.getChildCount(); ++i) {
      quorl::iNode* c = n.getChild(i);
      // A null child becomes None, so positions in the list match the node's child indexes.
      children.append(c ? pyb::object(node(*c)) : pyb::object(pyb::none()));
    }
    out["children"] = children;
  }
  return out;
}

pyb::dict record(quorl::iDataRecord& r) {
  pyb::dict out = properties(*r.getProperties());
  // Added after the properties, so it replaces a property named "_node".
  if (quorl::iNode* n = r.getNode()) out["_node"] = node(*n);
  return out;
}

}  // namespace dravelin::py
