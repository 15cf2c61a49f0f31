#pragma once
// Storing a data line's values as properties named by the column names: text values, item
// arrays for multi-valued cells, n-dimensional arrays, and undefined values.

#include "quorl/property.h"
#include "quorl/property_refill.h"
#include "readers/delimited/array_string_parser.h"
#include "readers/delimited/line_splitter.h"

namespace delimited {

struct StorageRules {
  bool parseArrayStrings = false;
  bool multipleValues = false;
  bool addEmptyProperties = false;
  const WString* itemDelimiter = nullptr;
  /// The caller vouches that the column names are those of the previous call, apart from the
  /// numbered names the previous calls appended: their distinctness is not checked again.
  bool namesUnchanged = false;
  /// Stamps the texts of the column names, taken anew whenever they change (see
  /// iPropertyRefill::appendNewTexts); 0 for none.
  std::uint64_t namesStamp = 0;
};

class ValueStore {
 public:
  /// Stores the values into target; a value beyond the column names gets (and keeps) the name
  /// Column<n>. A property that exists already gathers the value as a further one. Answers the
  /// number of values.
  std::size_t store(quorl::iPropertyCollection* target, const quorl::Array<LineValue>& values,
                    quorl::Array<WString>& columnNames, const StorageRules& rules);
  /// The same for values given as texts (a null text is undefined): into an empty record with
  /// distinct names and plain texts they are handed over without a copy of the list.
  std::size_t store(quorl::iPropertyCollection* target, const quorl::TextSpan* texts, std::size_t count,
                    quorl::Array<WString>& columnNames, const StorageRules& rules);
  /// The same for a line of one value given as a text of its own, which the record takes over
  /// without a copy when the property is new; for rules that neither parse arrays nor split items.
  std::size_t storeOwn(quorl::iPropertyCollection* target, WString&& text, quorl::Array<WString>& columnNames,
                       const StorageRules& rules);

 private:
  /// Gives the values beyond the column names numbered names; answers whether every property is
  /// new and plain texts are stored, for appendNewTexts.
  bool plainIntoEmpty(quorl::iPropertyCollection* target, std::size_t count,
                      quorl::Array<WString>& columnNames, const StorageRules& rules);
  /// appendNewTexts of the texts, then the empty properties of the columns missing at the end.
  std::size_t appendPlain(quorl::iPropertyCollection* target, const quorl::TextSpan* texts, std::size_t count,
                          const quorl::Array<WString>& columnNames, const StorageRules& rules);
  /// Whether no two column names are equal; remembered for the names last asked about.
  bool namesDistinct(const quorl::Array<WString>& names, bool unchanged);

  quorl::Array<WString> checkedNames_;
  quorl::Array<quorl::TextSpan> spans_;
  bool distinct_ = true;
  quorl::StringValue scratch_;
  quorl::StringArrayValue splitItems_;
  quorl::NullValue null_;
  ArrayStringParser parser_;
  quorl::Array<LineValue> asValues_;
};

}  // namespace delimited
