#pragma once
// Writes records to stdout in the runner's output forms.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "quorl/data_record.h"

namespace dravelin {

class RecordOutput {
 public:
  virtual ~RecordOutput() = default;
  virtual void write(quorl::iDataRecord& record) = 0;
  /// Called once after the last record.
  virtual void finish() {}
  long long count() const noexcept { return count_; }

  static std::unique_ptr<RecordOutput> make(OutputFormat format, bool countOnly, std::FILE* out);

 protected:
  long long count_ = 0;
};

/// The plain text of a property for the delimited and table forms: one value as its text, several
/// values as a JSON array, none (missing, null or defined empty) as the empty text.
std::string propertyText(const quorl::iProperty& p);

}  // namespace dravelin
