#pragma once
// Storing a data line's values as properties named by the column names: text values, item
// arrays for multi-valued cells, n-dimensional arrays, and undefined values.

#include "quorl/property.h"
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

 private:
  /// Whether no two column names are equal; remembered for the names last asked about.
  bool namesDistinct(const quorl::Array<WString>& names, bool unchanged);

  quorl::Array<WString> checkedNames_;
  quorl::Array<quorl::TextSpan> spans_;
  bool distinct_ = true;
  quorl::StringValue scratch_;
  quorl::StringArrayValue splitItems_;
  quorl::NullValue null_;
  ArrayStringParser parser_;
};

}  // namespace delimited
