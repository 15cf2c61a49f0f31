#pragma once
// The process's one loaded component library and component database, shared by every read, and
// the pipelines built from them. Where the library and the database are, how stages are built and
// driven, and the wording of failures are the runner's own (dravelin_runner_core).
//
// The library's objects count references without atomics, so all work with them (building,
// driving and releasing pipelines) holds libraryLock(); reads in one process run one at a time
// and parallel reads use several processes.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pipeline.h"
#include "pipeline_cursor.h"
#include "quorl/component_database.h"
#include "quorl/component_library.h"

namespace dravelin::py {

/// Held by every call into the library.
std::recursive_mutex& libraryLock();

/// The folder the runner's location rules start from: installed, the package's own lib/ folder
/// (the package is laid out as a prefix: lib/ and share/dravelin/database beside the extension);
/// in the build tree, the runner's program folder there. So the package finds what the runner
/// finds, with the same environment variables.
std::string hostDirectory();
/// Where the component library is: $DRAVELIN_LIBRARY, else the one beside hostDirectory().
std::string libraryLocation();
/// Where the component database is: $DRAVELIN_DATABASE, else the one beside hostDirectory().
std::string databaseLocation();

/// The library, loaded on first use (once per process). Throws quorl::Exception when it cannot be
/// loaded. Call with libraryLock() held.
const quorl::ComponentLibrary& library();

/// The database, opened on first use; null when it cannot be opened, *warning then receiving the
/// reason (runs go on without it, as the runner's do).
quorl::CComponentDatabase* database(std::string* warning = nullptr);
/// The database or a quorl::Exception: for listing and describing components.
quorl::CComponentDatabase& requiredDatabase();

/// A pipeline built as the runner builds it, and the cursor over its records. Build, drive and
/// release it with libraryLock() held.
class PipelineRun {
 public:
  /// Throws dravelin::UsageError for an unknown component, quorl::Exception when the library or a
  /// named database cannot be opened.
  PipelineRun(const std::vector<Stage>& stages, const quorl::HostSettings& settings);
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
  std::vector<PipelineStage> stages_;
  std::unique_ptr<PipelineCursor> cursor_;  // declared after stages_, so released before them
  bool finished_ = false;
};

}  // namespace dravelin::py
