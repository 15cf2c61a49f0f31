/*
 * Keeps the records of a cache in a snapshot file inside a folder chosen by category, location and
 * identifier. Reset picks the folder and has to come before locking, flushing or reloading.
 * Records are published either from memory by FlushCacheSnapshot alone, or through
 * BeginStreamedSnapshot and StreamRecords with the same flush at the end. stamp_ holds the file
 * status of the snapshot the records in memory match, and IsSnapshotCurrent compares it with the
 * file on disk. The write lock is separate: it lasts from LockForWriting to UnlockWriting, Reset
 * or destruction.
 */
#include "quorl/persistent_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "cache_lock.h"
#include "cache_naming.h"
#include "index_file.h"
#include "quorl/cache_folder.h"
#include "quorl/context.h"
#include "snapshot_file.h"

namespace quorl {

namespace {

namespace fs = std::filesystem;

fs::path toPath(const WString& w) { return fs::path(toUtf8(w)); }

const char* scopeFolder(vcPersistentCache::CacheLocation location) {
  switch (location) {
    case vcPersistentCache::kUserOnly:
      return "user";
    case vcPersistentCache::kAllUsers:
      return "all";
    case vcPersistentCache::kCacheCategory:
      return "category";
    // kJobOnly arrives here, as does a number outside the enumeration.
    default:
      return "job";
  }
}

// The status fields a snapshot's stamp keeps.
template <class Stamp>
void stampFrom(const struct stat& st, Stamp& stamp) {
  stamp.known = true;
  stamp.device = static_cast<unsigned long long>(st.st_dev);
  stamp.inode = static_cast<unsigned long long>(st.st_ino);
  stamp.size = static_cast<long long>(st.st_size);
  stamp.seconds = static_cast<long long>(st.st_mtim.tv_sec);
  stamp.nanoseconds = static_cast<long long>(st.st_mtim.tv_nsec);
}

// One setting for all caches of the process, made at its first use.
double& lockTimeoutSetting() {
  static double seconds = vcPersistentCache::kDefaultLockTimeout;
  return seconds;
}

// Wall clock seconds since the epoch, because the number is stored in a file and read by other
// processes.
double now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

const ClassTag& vcPersistentCache::classTag() {
  static const ClassTagDecl tag("quorl.vcPersistentCache");
  return tag;
}

vcPersistentCache::vcPersistentCache() = default;

vcPersistentCache::~vcPersistentCache() {
  stream_.reset();  // an unpublished streamed snapshot goes before the lock
  UnlockWriting();
}

void vcPersistentCache::Clear(iContext* ctx) {
  // The stream received a copy of the records held when it began, so it has to go together with
  // them.
  stream_.reset();
  vcCache::Clear(ctx);
}

void vcPersistentCache::SetLockTimeout(double seconds) {
  // A negative number brings the default back; 0 is kept as given.
  lockTimeoutSetting() = seconds < 0 ? kDefaultLockTimeout : seconds;
}

double vcPersistentCache::GetLockTimeout() { return lockTimeoutSetting(); }

void vcPersistentCache::LockForWriting() {
  // Locks are not counted: a second call changes nothing, and one UnlockWriting ends them all.
  if (lockFd_ >= 0) return;
  if (directory_.empty() || cacheId_.empty())
    throw Exception(u"A cache needs an identifier before it can be written");
  try {
    // release hands the descriptor to lockFd_, so from here on UnlockWriting has to close it.
    lockFd_ = caches::lockCacheFolder(toPath(directory_).string(), true, privateFolderCount(),
                                      ownerOnly() ? 0600 : 0666, GetLockTimeout())
                  .release();
  } catch (Exception& e) {
    e.appendMessage(u"Cannot write the cache \"%ls\"", cacheId_.c_str());
    throw;
  }
}

// Answers false for a missing identifier and for failures alike, where LockForWriting throws.
bool vcPersistentCache::TryLockForWriting() {
  if (lockFd_ >= 0) return true;
  if (directory_.empty() || cacheId_.empty()) return false;
  try {
    // The timeout is 0 here, whatever SetLockTimeout was given.
    lockFd_ = caches::lockCacheFolder(toPath(directory_).string(), true, privateFolderCount(),
                                      ownerOnly() ? 0600 : 0666, 0)
                  .release();
  } catch (const Exception&) {
    return false;
  }
  return lockFd_ >= 0;
}

void vcPersistentCache::UnlockWriting() noexcept {
  // Closing the descriptor gives up the lock; the -1 makes a repeated call harmless.
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

void vcPersistentCache::SetCacheRoot(const std::string& path) { caches::cacheRootSetting() = path; }

std::string vcPersistentCache::GetCacheRoot() {
  const std::string& set = caches::cacheRootSetting();
  // An empty setting means the default, so SetCacheRoot with an empty path restores it.
  return set.empty() ? caches::defaultCacheRoot() : set;
}

bool vcPersistentCache::ConstructCacheItemName(const WString& text, WString& out, bool encode) {
  if (encode) {
    out = caches::encodeItemName(text);
    return true;
  }
  return caches::decodeItemName(text, out);
}

bool vcPersistentCache::ConstructCacheDirectoryPath(iContext*, const WString& category,
                                                    const WString& cacheId, const WString& jobId,
                                                    CacheLocation location, WString& path) {
  // The order is root, category, scope, then the job or the user name where the scope has one, and
  // last the cache identifier. Two jobs thus get separate folders for the same identifier, while
  // kAllUsers and kCacheCategory share one.
  fs::path p = fs::path(GetCacheRoot()) / toPath(caches::encodeItemName(category)) / scopeFolder(location);
  if (location == kJobOnly) p /= toPath(caches::encodeItemName(jobId));
  if (location == kUserOnly) p /= toPath(caches::encodeItemName(caches::currentUserName()));
  if (!cacheId.empty()) p /= toPath(caches::encodeItemName(cacheId));
  // Set before the folder is looked at: a caller gets the path even when the answer is false, and
  // Reset depends on that.
  path = fromUtf8(p.string());
  try {
    return static_cast<bool>(caches::openFolder(p.string()));
  } catch (const Exception&) {
    return false;  // a link or a file on the way: no folder of a cache
  }
}

bool vcPersistentCache::GetCacheInfo(const WString& cacheDirectory, CacheInfo& info) {
  caches::SnapshotHeader header;
  long long bytes = 0;
  // Only the header is read, not the records; info stays untouched when this fails.
  if (!caches::readSnapshotHeader((toPath(cacheDirectory) / caches::kSnapshotFileName).string(), header,
                                  bytes))
    return false;
  info.records = static_cast<int>(header.recordCount);
  info.bytes = bytes;
  info.owner = header.owner;
  info.date.setSeconds(header.published);
  info.expiration.setSeconds(header.expiration);
  return true;
}

bool vcPersistentCache::Reset(iContext* ctx, const WString& category, const WString& cacheId,
                              const WString& jobId, CacheLocation location) {
  // The lock belongs to the former folder, so it is given up before directory_ changes.
  UnlockWriting();
  Clear(ctx);
  stamp_ = {};
  // Checking and publishing large snapshots take threads up to the host's grant.
  threads_ = ctx ? ctx->getHostSettings().threads : 0;
  category_ = category;
  cacheId_ = cacheId;
  location_ = location;
  setDisplayName(cacheId);
  // The result is ignored, as a new cache may have no folder yet. What Reset answers is whether a
  // regular snapshot file exists; its records are not loaded until ReloadCacheSnapshot.
  ConstructCacheDirectoryPath(ctx, category, cacheId, jobId, location, directory_);
  struct stat st {};
  return caches::statFile((toPath(directory_) / caches::kSnapshotFileName).string(), st) &&
         S_ISREG(st.st_mode);
}

void vcPersistentCache::Delete() {
  Clear(nullptr);
  stamp_ = {};
  if (directory_.empty() || cacheId_.empty()) return;
  try {
    // A writer at work finishes first; a cache whose folder is absent has nothing to remove.
    caches::FileHandle lock;
    // A lock this object already holds is used as it is and stays held after the removal.
    // Otherwise the local handle keeps the lock until the folder is gone.
    if (lockFd_ < 0) {
      lock = caches::lockCacheFolder(toPath(directory_).string(), false, privateFolderCount(),
                                     ownerOnly() ? 0600 : 0666, GetLockTimeout());
      if (!lock) return;
    }
    caches::removeFolderTree(toPath(directory_).string());
  } catch (Exception& e) {
    e.appendMessage(u"Cannot delete the cache \"%ls\"", cacheId_.c_str());
    throw;
  }
}

// Only memory is emptied; the snapshot on disk stays readable until the next flush replaces it.
void vcPersistentCache::BeginRewrite() {
  Clear(nullptr);
  stamp_ = {};
}

namespace {

// The header of the snapshot of a cache, but for its record counts.
caches::SnapshotHeader headerFor(int version, double expiration, const WString& cacheId) {
  caches::SnapshotHeader header;
  header.serializationVersion = version;
  header.published = now();
  header.expiration = expiration;
  header.owner = caches::currentUserName();
  header.cacheId = cacheId;
  return header;
}

}  // namespace

bool vcPersistentCache::BeginStreamedSnapshot(bool threaded) {
  // Without an identifier this answers false, where FlushCacheSnapshot throws.
  if (directory_.empty() || cacheId_.empty()) return false;
  stream_.reset();
  const fs::path dir = toPath(directory_);
  caches::openFolder(dir.string(), true, privateFolderCount());
  auto stream = std::make_unique<caches::SnapshotWriter>(
      dir.string(), headerFor(getSerializationVersion(), expiration_, cacheId_), ownerOnly() ? 0600 : 0666,
      threaded);
  // Records already in memory go first, so the file holds them ahead of the streamed ones. The
  // writer becomes stream_ only after this succeeded: if it throws, no half-filled stream is left
  // for a later flush to publish.
  stream->appendHeld(recordBytes().data(), recordEnds().data(), recordEnds().size(), threads_);
  stream_ = std::move(stream);
  return true;
}

// bytes is passed on as modifiable, so callers must not count on its content afterwards. sums
// holds a checksum per record, of the kind SnapshotChecksums computes.
void vcPersistentCache::StreamRecords(std::vector<unsigned char>& bytes, const std::uint64_t* ends,
                                      const std::uint32_t* sums, std::size_t count) {
  if (!stream_) throw Exception(u"The cache \"%ls\" has no snapshot being written", cacheId_.c_str());
  stream_->append(bytes, ends, sums, count);
}

void vcPersistentCache::SnapshotChecksums(const unsigned char* bytes, const std::uint64_t* ends,
                                          std::size_t count, std::uint32_t* out) noexcept {
  caches::recordChecksums(bytes, ends, count, out);
}

void vcPersistentCache::FlushCacheSnapshot() {
  if (stream_) {
    // The file holds the records: it is ended and published, and they are read from it.
    const std::unique_ptr<caches::SnapshotWriter> stream = std::move(stream_);
    // Cleared before publishing: if that throws, IsSnapshotCurrent answers false. The stream has
    // left the member by then as well, so a failed one is not published again.
    stamp_ = {};
    struct stat published {};
    std::shared_ptr<const unsigned char> mapped;
    // The header is built anew, since the publishing time and the expiration may have changed
    // since the stream began.
    stream->publish(headerFor(getSerializationVersion(), expiration_, cacheId_), nameTable(), &published,
                    &mapped);
    stampFrom(published, stamp_);
    std::vector<std::uint64_t> ends = stream->takeEnds();
    // Ends are running totals, so the last is the size of all records: 10, 25 and 40 mean three
    // records in 40 bytes.
    const std::size_t bytes = ends.empty() ? 0 : static_cast<std::size_t>(ends.back());
    if (mapped) {
      // A copy, because the call below replaces the records and names of this very object.
      CacheNameTable names = nameTable();
      adoptRecords(std::move(mapped), bytes, std::move(ends), getSerializationVersion(), std::move(names));
    } else {
      ReloadCacheSnapshot();  // no room to map it: read back
    }
    return;
  }
  if (directory_.empty() || cacheId_.empty())
    throw Exception(u"A cache needs an identifier before its records can be stored");
  const fs::path dir = toPath(directory_);
  caches::openFolder(dir.string(), true, privateFolderCount());
  caches::SnapshotHeader header;
  header.serializationVersion = getSerializationVersion();
  header.recordCount = static_cast<std::uint64_t>(getRecordCount());
  header.recordBytes = getDataByteCount();
  header.published = now();
  header.expiration = expiration_;
  header.owner = caches::currentUserName();
  header.cacheId = cacheId_;
  struct stat published {};
  // As in the streamed case, a failed publish must not leave the old stamp behind.
  stamp_ = {};
  caches::publishSnapshot(dir.string(), header, recordBytes().data(), recordEnds().data(),
                          recordEnds().size(), nameTable(), ownerOnly() ? 0600 : 0666, &published, threads_);
  stampFrom(published, stamp_);
}

bool vcPersistentCache::ReloadCacheSnapshot() {
  const fs::path file = toPath(directory_) / caches::kSnapshotFileName;
  stamp_ = {};
  struct stat st {};
  // Without a snapshot the cache becomes empty, so records of an earlier one are not mistaken for
  // it.
  if (directory_.empty() || !caches::statFile(file.string(), st) || !S_ISREG(st.st_mode)) {
    Clear(nullptr);
    return false;
  }
  caches::SnapshotHeader header;
  caches::SnapshotRecords records;
  struct stat loaded {};
  // Reports the status of the file it read. The stamp is taken from that and not from st, since
  // another writer may put a new snapshot in place between the two calls. If loading throws, the
  // stamp stays unknown.
  caches::loadSnapshot(file.string(), cacheId_, header, records, &loaded, threads_);
  // The records come either as a mapping of the file or as a buffer of their own, and adoptRecords
  // has a form for each.
  if (records.mapped)
    adoptRecords(std::move(records.mapped), records.mappedBytes, std::move(records.ends),
                 header.serializationVersion, std::move(records.names));
  else
    adoptRecords(std::move(records.bytes), std::move(records.ends), header.serializationVersion,
                 std::move(records.names));
  stampFrom(loaded, stamp_);
  return true;
}

bool vcPersistentCache::IsSnapshotCurrent() const {
  if (!stamp_.known || directory_.empty()) return false;
  struct stat st {};
  try {
    if (!caches::statFile((toPath(directory_) / caches::kSnapshotFileName).string(), st)) return false;
  } catch (const Exception&) {
    return false;  // its folder is no longer one a cache is reached through
  }
  FileStamp now;
  stampFrom(st, now);
  // All five must match: a new file of the same size and time still differs by its inode, and a
  // rewrite in place normally by its time.
  return now.device == stamp_.device && now.inode == stamp_.inode && now.size == stamp_.size &&
         now.seconds == stamp_.seconds && now.nanoseconds == stamp_.nanoseconds;
}

std::string vcPersistentCache::DescribeSnapshot() const {
  if (!stamp_.known) return {};
  // Rebuilt from the stamp, not read from disk, so the text describes the snapshot in memory even
  // after the file was replaced.
  struct stat st {};
  st.st_ino = static_cast<ino_t>(stamp_.inode);
  st.st_size = static_cast<off_t>(stamp_.size);
  st.st_mtim.tv_sec = static_cast<time_t>(stamp_.seconds);
  st.st_mtim.tv_nsec = static_cast<long>(stamp_.nanoseconds);
  return caches::describeSourceFile(caches::kSnapshotFileName, st);
}

}  // namespace quorl
