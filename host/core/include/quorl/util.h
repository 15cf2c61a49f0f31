#pragma once
// Text helpers of the host used throughout the components.

#include "quorl/property.h"

namespace quorl::util {

/// Decimal integer at the start of text, after optional blanks and a sign. end (when given)
/// receives the position after the digits; with strict set, text that holds no digits throws a
/// quorl::Exception naming it, else it answers 0.
long long stringToInteger(const wchar* text, const wchar** end = nullptr, bool strict = false);
long long stringToInteger(const WString& text, bool strict = false);

/// Range text such as "1-3,7,10-" into starts and ends; an open range ends at -1. A malformed
/// range throws a quorl::Exception naming the text.
void stringToLongRanges(const WString& text, Array<long long>& starts, Array<long long>& ends);

/// A type name ("String", "Text", "Integer", "Int", "Double", "Real", "Number", "Boolean",
/// "Bool", "DateTime", "Date", compared without regard to A-Z case) into a host variable type;
/// any other name gives the text type.
int getVariableType(const WString& typeName);

/// Splits text at every occurrence of the separator. With trim set, the items lose leading and
/// trailing blanks. Empty items are kept.
void singleStringToMultipleStrings(const WString& text, const WString& separator, Array<WString>& out,
                                   bool trim);

/// Splits a value's texts (every value of the property when it holds several) at the separator;
/// with trim set the pieces lose leading and trailing blanks. Empty pieces are kept.
void expandTextValue(const iProperty* property, const WString& separator, Array<WString>& out, bool trim);

/// Defines the property as text when absent; otherwise appends the text as a further value.
void appendOrDefine(iPropertyCollection* props, const WString& name, const WString& text);

/// Comparison flags of strcmpAdv: 1 folds the letters A to Z.
enum StrcmpAdvFlag : int { kStrcmpExact = 0, kStrcmpNoCase = 1 };
int strcmpAdv(const WString& a, const WString& b, int flags);

/// Blank trimming: tab, line feed, carriage return, space and U+00A0 at both ends.
bool isBlank(wchar c) noexcept;
WString trimBlanks(const WString& s);
void trimBlanksInPlace(const wchar*& begin, const wchar*& end) noexcept;

// Parameters. Every component reads its parameters through these: a parameter name is found
// whole, folding only the letters A to Z ("hascolumnnames" finds "HasColumnNames"; a name
// spelt exactly as asked wins over one that only folds to it). A value that does not read as
// the type asked for throws a quorl::BadParameterException naming the parameter and the text.

/// The parameter's property, or null when absent (or when params is null).
iProperty* findParameter(iPropertyCollection* params, const WString& name);
/// The parameter's first value, or null when absent or defined without a value.
const Value* parameterValue(iPropertyCollection* params, const WString& name);
/// Whether the parameter is present with a value.
bool hasParameter(iPropertyCollection* params, const WString& name);

/// Gives the parameter a copy of the value (none for null). A present parameter whose name
/// folds to name keeps its own spelling, so that a value given as "hascolumnnames" replaces the
/// default of "HasColumnNames" instead of standing beside it.
iProperty* setParameter(iPropertyCollection* params, const WString& name, const Value* value);
iProperty* setParameterText(iPropertyCollection* params, const WString& name, const WString& text);

/// Absent gives the fallback; present converts the value.
bool getBoolParam(iPropertyCollection* params, const WString& name, bool fallback);
long long getIntParam(iPropertyCollection* params, const WString& name, long long fallback);
/// As getIntParam; a value outside [minimum, maximum] is a bad parameter too.
long long getIntParam(iPropertyCollection* params, const WString& name, long long fallback, long long minimum,
                      long long maximum);
WString getStringParam(iPropertyCollection* params, const WString& name, const WString& fallback);
/// The text when present with a value (out set, true; a missing value gives empty text); false
/// leaves out as it was.
bool findStringParam(iPropertyCollection* params, const WString& name, WString& out);
/// A value's reading, for callers that hold the value already; name is what errors name.
bool parameterBoolean(const Value& value, const WString& name);
long long parameterInteger(const Value& value, const WString& name);

}  // namespace quorl::util
