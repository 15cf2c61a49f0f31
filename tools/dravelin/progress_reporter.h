#pragma once
// Progress of a long read on stderr, only when stderr is a terminal.

#include <chrono>

#include "pipeline.h"

namespace dravelin {

class ProgressReporter : public RunObserver {
 public:
  /// enabled: the user did not turn progress off; lines are shown only on a terminal.
  explicit ProgressReporter(bool enabled);
  /// Called after each record the source made; shows a line at most a few times a second.
  void recordMade(quorl::Object* source, long long records) override;
  /// Clears the progress line.
  void finished() override;

 private:
  bool active_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace dravelin
