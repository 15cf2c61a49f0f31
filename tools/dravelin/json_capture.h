#pragma once
// Takes records apart for JSON Lines written behind the caller (CapturedRows): the names become
// the shape, made once while the names stay those of the record before; a property's single text
// is kept as a text, every other value and the data object are written here, on the caller's
// thread, as quorl::json writes them. The bytes are those of quorl::json::record and a line feed.

#include <memory>
#include <vector>

#include "captured_rows.h"
#include "quorl/data_record.h"
#include "quorl/json_writer.h"

namespace dravelin {

class JsonCapture {
 public:
  explicit JsonCapture(const quorl::json::Options& options) : options_(options) {}
  /// The form the texts are to be encoded in.
  TextForm form() const noexcept { return options_.inferTypes ? TextForm::kJsonInferred : TextForm::kJson; }
  void capture(quorl::iDataRecord& record, CapturedRows& rows);

 private:
  void captureWhole(quorl::iDataRecord& record, CapturedRows& rows);
  bool sameNames(const quorl::iPropertyCollection& props, bool node);
  void makeShape(const quorl::iPropertyCollection& props, bool node);

  quorl::json::Options options_;
  std::shared_ptr<const RowShape> shape_;
  std::vector<quorl::WString> names_;  // the shape's names
  bool node_ = false;                  // whether the shape has the data object
  // The stamped fill the shape's names were last found in (quorl::CPropertyCollection).
  const quorl::WString* stampedNames_ = nullptr;
  std::size_t stampedCount_ = 0;
  std::uint64_t stamp_ = 0;
};

}  // namespace dravelin
