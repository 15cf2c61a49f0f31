#pragma once
// Takes records apart as csv or tsv rows under a header known beforehand, for writing behind the
// caller (CapturedRows). A record whose own properties are the header's columns in order (the
// usual record of a delimited source) is read property by property, its single texts kept as
// texts; any other (a data object, another order, columns missing) goes through recordCells and
// has its fields written here. The bytes are those the held rows of the column forms give.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "captured_rows.h"
#include "quorl/data_record.h"
#include "record_columns.h"

namespace dravelin {

class RowCapture {
 public:
  /// Rows of the columns header (names as written), fields separated by sep: ',' csv, '\t' tsv.
  RowCapture(const std::vector<std::string>& header, char sep);
  TextForm form() const noexcept { return sep_ == ',' ? TextForm::kCsv : TextForm::kTsv; }
  /// Takes the record in as a row; false, taking nothing, when it has a column the header lacks.
  bool capture(quorl::iDataRecord& record, CapturedRows& rows);

 private:
  bool inHeaderOrder(quorl::iDataRecord& record);
  void captureInOrder(const quorl::iPropertyCollection& props, CapturedRows& rows);
  bool captureByName(quorl::iDataRecord& record, CapturedRows& rows);
  void field(std::string_view utf8, CapturedRows& rows);

  const char sep_;
  std::vector<quorl::WString> names_;  // the header's names, for comparing a record's own
  std::unordered_map<std::string, std::size_t> index_;
  std::shared_ptr<const RowShape> shape_;
  std::vector<NamedCell> cells_;
  std::vector<const std::string*> row_;
  // The stamped fill the header's names were last found in (quorl::CPropertyCollection).
  const quorl::WString* stampedNames_ = nullptr;
  std::size_t stampedCount_ = 0;
  std::uint64_t stamp_ = 0;
};

}  // namespace dravelin
