#pragma once
// Python forms of the library's values, matching the runner's JSON Lines: texts as str, integers,
// doubles and booleans as themselves, date-times as datetime.datetime, missing and null as None
// (a missing value with a text other than "." as dravelin.Missing(text)), arrays as lists, byte arrays as
// bytes, several values as a list, a data object as a nested dict.

#include <pybind11/pybind11.h>

#include "quorl/data_record.h"

namespace dravelin::py {

/// Prepares the date-time type and the Missing class; call once while the module loads.
void initValueTypes(pybind11::handle missingClass);

/// A new str from UTF-16 units (pairs of surrogates join into one character).
PyObject* newStr(const quorl::wchar* units, std::size_t n);
inline PyObject* newStr(const quorl::WString& s) { return newStr(s.data(), s.size()); }

/// datetime.datetime for seconds since 1970 (no time zone); a time outside datetime's years
/// 1 to 9999 becomes its ISO text.
pybind11::object dateTime(double secondsSince1970, const quorl::WString& isoText);
pybind11::object missing(const quorl::WString& text);

pybind11::object value(const quorl::Value* v);
/// A property's values: None when defined empty, the value itself, or a list of several.
pybind11::object property(const quorl::iProperty& p);
pybind11::dict properties(const quorl::iPropertyCollection& props);
/// {"type": ..., "properties": {...}, "children": [...]} ("children" only when there are some).
pybind11::dict node(quorl::iNode& n);
/// A record as a dict; its data object under "_node".
pybind11::dict record(quorl::iDataRecord& r);

}  // namespace dravelin::py
