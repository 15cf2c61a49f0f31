#pragma once
// The process's one loaded component library, and the host sessions built from it: each read is
// a pipeline of its own, with a component database of its own, and reads in several threads run
// at the same time. Where the library and the database are, how stages are built and driven, and
// the wording of failures are the runner's own (dravelin_runner_core).
//
// The host's objects count references without atomics: an object may be used by one thread at a
// time only. A session's objects (its components, contexts, records and database) are reached
// from its own thread alone, so sessions share none: the database, whose definitions the
// components hold and copy, is opened for each session. What the sessions do share is safe in
// threads: the loaded library and its class table (written once, when it loads), the small
// object pool (per thread), the live-object and leak counts.
//
// Nothing here needs Python: every call into the library is made with the GIL released.

#include <memory>
#include <string>
#include <vector>

#include "pipeline.h"
#include "pipeline_cursor.h"
#include "quorl/component_database.h"
#include "quorl/component_library.h"

namespace dravelin::py {

/// The folder the runner's location rules start from: installed, the package's own lib/ folder
/// (the package is laid out as a prefix: lib/ and share/dravelin/database beside the extension);
/// in the build tree, the runner's program folder there. So the package finds what the runner
/// finds, with the same environment variables.
std::string hostDirectory();
/// Where the component library is: $DRAVELIN_LIBRARY, else the one beside hostDirectory().
std::string libraryLocation();
/// Where the component database is: $DRAVELIN_DATABASE, else the one beside hostDirectory().
std::string databaseLocation();

/// The library, loaded on first use (once per process; a thread asking while another loads it
/// waits). Throws quorl::Exception when it cannot be loaded, and tries again on the next call.
const quorl::ComponentLibrary& library();

/// A database for one session, opened afresh; null when it cannot be opened, *warning then
/// receiving the reason (runs go on without it, as the runner's do).
quorl::Ptr<quorl::CComponentDatabase> openSessionDatabase(std::string* warning);
/// The database or a quorl::Exception: for listing and describing components.
quorl::Ptr<quorl::CComponentDatabase> openRequiredDatabase();

/// A pipeline built as the runner builds it, with its own database, and the cursor over its
/// records. One thread at a time may use it; it holds nothing another session reaches.
class PipelineRun {
 public:
  /// Throws dravelin::UsageError for an unknown component, quorl::Exception when the library or a
  /// named database cannot be opened. The observer (may be null) hears of each record the source
  /// passed, and may throw to end the run.
  PipelineRun(const std::vector<Stage>& stages, const quorl::HostSettings& settings,
              RunObserver* observer = nullptr);
  /// The next record that passed every stage (the run's own, refilled by the next call), or null
  /// at the end, the stages then finalised.
  quorl::iDataRecord* next();
  /// The source stage's component (the first stage's), for the interfaces it may offer beside
  /// its records (declared columns, record ranges).
  quorl::DynamicObject* source() const noexcept {
    return stages_.empty() ? nullptr : stages_.front().object.get();
  }
  /// Why the default database was left out, when it was; empty otherwise.
  const std::string& databaseWarning() const noexcept { return dbWarning_; }

 private:
  std::string dbWarning_;
  quorl::Ptr<quorl::CComponentDatabase> database_;  // declared first, so released after the stages
  std::vector<PipelineStage> stages_;
  std::unique_ptr<PipelineCursor> cursor_;  // declared after stages_, so released before them
  bool finished_ = false;
};

}  // namespace dravelin::py
