#pragma once
// vcPersistentCache: a vcCache kept on disk as a named cache under the cache root, filed by
// category, scope and job identifier. Records are stored as snapshots: FlushCacheSnapshot
// publishes every record held (written aside, then renamed into place), ReloadCacheSnapshot loads
// the last published snapshot. The layout on disk is described in docs/cache-format.md.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quorl/cache.h"
#include "quorl/value.h"

namespace quorl {

namespace caches {
class SnapshotWriter;
}

class vcPersistentCache : public vcCache {
 public:
  /// Where a cache is filed.
  enum CacheLocation : int { kJobOnly = 0, kUserOnly = 1, kAllUsers = 2, kCacheCategory = 3 };

  /// What GetCacheInfo reads from a stored cache.
  struct CacheInfo {
    int records = 0;
    long long bytes = 0;  // size of the stored snapshot on disk
    WString owner;
    DateTimeValue date;        // when the snapshot was published
    DateTimeValue expiration;  // 0 seconds: the cache does not expire
  };

  vcPersistentCache();
  ~vcPersistentCache() override;
  vcPersistentCache(const vcPersistentCache&) = delete;
  vcPersistentCache& operator=(const vcPersistentCache&) = delete;
  static const ClassTag& classTag();
  QUORL_IDENTITY(vcPersistentCache, vcCache)

  /// The folder under which every cache is kept (UTF-8 path). The default is
  /// $XDG_CACHE_HOME/dravelin, else $HOME/.cache/dravelin; an empty path restores the default.
  static void SetCacheRoot(const std::string& path);
  static std::string GetCacheRoot();

  /// Makes this the cache of the given identity and forgets the records held; answers whether a
  /// snapshot of it is stored.
  bool Reset(iContext* ctx, const WString& category, const WString& cacheId, const WString& jobId,
             CacheLocation location);
  /// Removes the stored cache (every file of it) and forgets the records held. Takes the write
  /// lock for the removal unless it is held already (and so waits for a writer as LockForWriting
  /// does).
  void Delete();

  /// Takes the cache's write lock: an advisory lock on the file ".lock" in its folder (made, with
  /// the folder, when missing). One writer at a time holds it, for the whole of its write, so that
  /// writers (appenders above all) follow one another and none loses another's records; readers
  /// take none. Waits at most GetLockTimeout() seconds for another holder, then throws a
  /// quorl::Exception naming the cache and its lock file. Held until UnlockWriting, Reset or the
  /// end of this object; taking it again while held does nothing.
  void LockForWriting();
  /// Takes the write lock only when it is free now (or held already); false otherwise, and when
  /// it cannot be taken at all.
  bool TryLockForWriting();
  void UnlockWriting() noexcept;
  bool HoldsWriteLock() const noexcept { return lockFd_ >= 0; }
  /// How long LockForWriting waits, in seconds (60 unless set; a negative value restores that).
  static void SetLockTimeout(double seconds);
  static double GetLockTimeout();
  static constexpr double kDefaultLockTimeout = 60;
  /// Forgets the records held; the stored snapshot stays until FlushCacheSnapshot replaces it.
  void BeginRewrite();
  /// The folder of this cache (empty before Reset).
  const WString& GetCacheDirectory() const noexcept { return directory_; }

  /// Publishes every record held as the cache's snapshot, atomically; a streamed snapshot
  /// (BeginStreamedSnapshot) is ended and published, and its records are then read from it.
  void FlushCacheSnapshot();

  /// Starts the next snapshot while records are still being stored: the new file beside the
  /// snapshot is made, the records held are written to it now and those given to StreamRecords
  /// follow, each run written as it comes (on a thread of its own when threaded, which also
  /// hands the pages to the disk as it goes, so that the sync of the publication finds little to
  /// do). Until FlushCacheSnapshot the streamed records are in that file alone: the cache's
  /// records are changed by nothing else meanwhile, and getRecordCount leaves them out. Clear
  /// (and so Reset, BeginRewrite, Delete) drops the file unpublished. False, starting nothing,
  /// for a cache without an identifier; throws when the file cannot be made.
  bool BeginStreamedSnapshot(bool threaded);
  bool IsStreaming() const noexcept { return static_cast<bool>(stream_); }
  /// Stores count records into the streamed snapshot, their bytes one after the other in bytes
  /// (record i ending ends[i] bytes in) and sums[i] record i's checksum (SnapshotChecksums);
  /// bytes is swapped for an emptied buffer to fill again. A file that cannot be written is not
  /// written further, and FlushCacheSnapshot throws what publishing at once throws for it.
  void StreamRecords(std::vector<unsigned char>& bytes, const std::uint64_t* ends, const std::uint32_t* sums,
                     std::size_t count);
  /// The checksums a snapshot keeps of records: out[i] for record i of bytes.
  static void SnapshotChecksums(const unsigned char* bytes, const std::uint64_t* ends, std::size_t count,
                                std::uint32_t* out) noexcept;

  void Clear(iContext* ctx = nullptr) override;
  /// Loads the stored snapshot (no records when none is stored); answers whether one was found.
  /// A damaged snapshot throws a quorl::Exception naming the cache and the record.
  bool ReloadCacheSnapshot();

  /// Whether the stored snapshot is still the file this cache last published or loaded (another
  /// writer may have replaced it since). False when it has done neither since Reset, Delete or
  /// BeginRewrite.
  bool IsSnapshotCurrent() const;
  /// Describes the snapshot file this cache last published or loaded, in the form a join index
  /// kept in the cache folder records its source with (CIndexDataUtils::setSourceDescription);
  /// empty when there is none.
  std::string DescribeSnapshot() const;

  /// Seconds since 1970 after which the cache counts as expired; 0 for never. Stored with the
  /// next snapshot.
  void setExpiration(double secondsSince1970) noexcept { expiration_ = secondsSince1970; }

  /// The folder of a cache, or with an empty cacheId the folder holding a scope's caches; answers
  /// whether the folder exists. Identifiers never change where the path goes: every part is an
  /// item name made by ConstructCacheItemName.
  static bool ConstructCacheDirectoryPath(iContext* ctx, const WString& category, const WString& cacheId,
                                          const WString& jobId, CacheLocation location, WString& path);
  /// encode true: a text into a file name holding only letters, digits and '-', every other
  /// character written as '_' and four hex digits (the empty text is "_"). encode false: the
  /// reverse. Answers false when a name to decode is not one that encoding makes.
  static bool ConstructCacheItemName(const WString& text, WString& out, bool encode);
  /// Reads the description of the cache stored in a cache folder; false when it holds none.
  /// Below the cache root no link is followed on the way (docs/cache-format.md): a link met there
  /// throws, here and in every operation that reaches the cache's files.
  static bool GetCacheInfo(const WString& cacheDirectory, CacheInfo& info);

 protected:
  /// Whether the folders and files of this cache are kept private to their owner.
  virtual bool ownerOnly() const noexcept { return location_ == kUserOnly; }
  CacheLocation location() const noexcept { return location_; }
  /// How many folders at the end of the cache's path are private when ownerOnly: the user's own
  /// folder and the cache's (User Only), or the cache's folder itself.
  std::size_t privateFolderCount() const noexcept {
    return !ownerOnly() ? 0 : location_ == kUserOnly ? 2 : 1;
  }

 private:
  WString directory_;
  WString cacheId_;
  WString category_;
  CacheLocation location_ = kJobOnly;
  double expiration_ = 0;
  int lockFd_ = -1;       // the write lock's file while it is held
  unsigned threads_ = 0;  // the host's thread grant of the last Reset (0: the processors usable)
  std::unique_ptr<caches::SnapshotWriter> stream_;  // the snapshot being streamed
  // The snapshot file last published or loaded: device, inode, size and modification time.
  struct FileStamp {
    bool known = false;
    unsigned long long device = 0, inode = 0;
    long long size = 0, seconds = 0, nanoseconds = 0;
  } stamp_;
};

}  // namespace quorl
