#pragma once
// The reader base every file reader stands on: it lists the sources named by the "Source"
// parameter, opens them one after another (calling the reader's OpenSource), counts records
// against the record limit and hands out lines (line reader) or bytes (source file).

#include "quorl/component.h"
#include "quorl/context.h"
#include "quorl/directory_iterator.h"
#include "quorl/host_settings.h"
#include "quorl/string_reader.h"

namespace quorl {

class CFileDataReader : public ComponentObject, public iComponentErrorHandler {
 public:
  explicit CFileDataReader(bool flag = true);
  ~CFileDataReader() override;
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;

  /// Reads the source settings, lists the sources (a missing one is an error naming it) and
  /// prepares the first. Answers 2, or 0 when there is no source to read.
  ComponentState onInitialize(iContext* ctx) override;
  /// Counts the record against the limit and opens the next source when the current one is
  /// used up. Answers 2 while there is something to read, 0 at the end (or at the limit).
  ComponentState onProcess(iContext* ctx, iDataRecord* record) override;
  void onFinalize(iContext* ctx) override;
  virtual ComponentState onProcessWithNoRead(iContext* ctx, iDataRecord* record);
  virtual bool OpenSourceFromProperties(iPropertyCollection* props);
  virtual void CloseSource();
  /// Opens a source path into the source file and the line reader.
  virtual bool OpenSource(const WString& path);
  virtual bool SourceIsOpen();
  virtual bool SourceAtEOF();
  virtual long long SourceGetPosition();
  virtual bool IsLegalFormat();
  virtual long long GetNumSources();
  ComponentState onProcessCatch(iContext* ctx, Exception& e, iDataRecord* record, bool flag) override;

  /// Adds the source properties of the current source to the record ("SourceTag" parameter).
  void PostProcess(iDataRecord* record);

  // What the readers use of the base.
  /// The record limit ("Maximum"), -1 for none.
  long long& recordLimit() noexcept { return maximum_; }
  /// Records counted so far in this run; a call that made no record steps it back by one.
  long long& recordCounter() noexcept { return recordCount_; }
  vcFile& sourceFile() noexcept { return file_; }
  vcStringReader& lineReader() noexcept { return lines_; }
  const WString& currentSourcePath() const noexcept { return currentPath_; }
  void setCurrentSourcePath(const WString& p) { currentPath_ = p; }
  /// Index (from 0) of the current source in the source list.
  long long currentSourceIndex() const noexcept { return sourceIndex_; }
  /// Set before onInitialize to read sources as bytes.
  void setBinarySource(bool binary) noexcept { binary_ = binary; }
  /// The host's maximum value size, taken at onInitialize: the longest line the line reader
  /// hands out, and the most a reader gathers into one value.
  std::size_t maxValueBytes() const noexcept { return maxValueBytes_; }

 private:
  struct State;
  void openSourceAt(long long index);
  /// Moves a byte reader on to the next zip member when the current one is used up.
  bool advanceSource();
  long long maximum_ = -1;
  long long recordCount_ = 0;
  vcFile file_;
  vcStringReader lines_;
  WString currentPath_;
  long long sourceIndex_ = -1;
  Array<WString> sources_;
  bool binary_ = false;
  std::size_t maxValueBytes_ = HostSettings::kDefaultMaxValueBytes;
  State* state_ = nullptr;
};

}  // namespace quorl
