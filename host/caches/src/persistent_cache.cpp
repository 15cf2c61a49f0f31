#include "quorl/persistent_cache.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "cache_naming.h"
#include "index_file.h"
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
    default:
      return "job";
  }
}

// Creates every folder from the cache root down to path; the folders from privateFrom on are
// made (or made again) readable by their owner only.
void makeFolders(const fs::path& root, const fs::path& path, const fs::path& privateFrom) {
  fs::path at;
  bool isPrivate = false;
  const fs::path rel = path.lexically_relative(root);
  std::error_code ec;
  fs::create_directories(root, ec);
  if (!fs::is_directory(root))
    throw Exception(u"Cannot create the cache root %s: %s", root.c_str(), ec.message().c_str());
  at = root;
  for (const auto& part : rel) {
    at /= part;
    if (at == privateFrom) isPrivate = true;
    if (::mkdir(at.c_str(), isPrivate ? 0700 : 0777) != 0 && errno != EEXIST)
      throw Exception(u"Cannot create the cache folder %s: %s", at.c_str(), std::strerror(errno));
    if (isPrivate) ::chmod(at.c_str(), 0700);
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

void vcPersistentCache::SetCacheRoot(const std::string& path) { caches::cacheRootSetting() = path; }

std::string vcPersistentCache::GetCacheRoot() {
  const std::string& set = caches::cacheRootSetting();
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
  fs::path p = fs::path(GetCacheRoot()) / toPath(caches::encodeItemName(category)) / scopeFolder(location);
  if (location == kJobOnly) p /= toPath(caches::encodeItemName(jobId));
  if (location == kUserOnly) p /= toPath(caches::encodeItemName(caches::currentUserName()));
  if (!cacheId.empty()) p /= toPath(caches::encodeItemName(cacheId));
  path = fromUtf8(p.string());
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool vcPersistentCache::GetCacheInfo(const WString& cacheDirectory, CacheInfo& info) {
  caches::SnapshotHeader header;
  long long bytes = 0;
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
  Clear(ctx);
  stamp_ = {};
  category_ = category;
  cacheId_ = cacheId;
  location_ = location;
  setDisplayName(cacheId);
  ConstructCacheDirectoryPath(ctx, category, cacheId, jobId, location, directory_);
  std::error_code ec;
  return fs::is_regular_file(toPath(directory_) / caches::kSnapshotFileName, ec);
}

void vcPersistentCache::Delete() {
  Clear(nullptr);
  stamp_ = {};
  if (directory_.empty() || cacheId_.empty()) return;
  std::error_code ec;
  fs::remove_all(toPath(directory_), ec);
  if (ec) throw Exception(u"Cannot delete the cache \"%ls\": %s", cacheId_.c_str(), ec.message().c_str());
}

void vcPersistentCache::BeginRewrite() {
  Clear(nullptr);
  stamp_ = {};
}

void vcPersistentCache::FlushCacheSnapshot() {
  if (directory_.empty() || cacheId_.empty())
    throw Exception(u"A cache needs an identifier before its records can be stored");
  const fs::path dir = toPath(directory_);
  const fs::path root = fs::path(GetCacheRoot());
  fs::path privateFrom;
  if (ownerOnly()) {
    // The user's own folder (User Only) or, for other scopes, the cache's folder itself.
    privateFrom = location_ == kUserOnly ? dir.parent_path() : dir;
  }
  makeFolders(root, dir, privateFrom);
  caches::SnapshotHeader header;
  header.serializationVersion = getSerializationVersion();
  header.recordCount = static_cast<std::uint64_t>(getRecordCount());
  header.recordBytes = getDataByteCount();
  header.published = now();
  header.expiration = expiration_;
  header.owner = caches::currentUserName();
  header.cacheId = cacheId_;
  struct stat published {};
  stamp_ = {};
  caches::publishSnapshot(dir.string(), header, recordBytes().data(), recordEnds().data(),
                          recordEnds().size(), nameTable(), ownerOnly() ? 0600 : 0666, &published);
  stampFrom(published, stamp_);
}

bool vcPersistentCache::ReloadCacheSnapshot() {
  const fs::path file = toPath(directory_) / caches::kSnapshotFileName;
  std::error_code ec;
  stamp_ = {};
  if (directory_.empty() || !fs::is_regular_file(file, ec)) {
    Clear(nullptr);
    return false;
  }
  caches::SnapshotHeader header;
  caches::SnapshotRecords records;
  struct stat loaded {};
  caches::loadSnapshot(file.string(), cacheId_, header, records, &loaded);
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
  if (::stat((toPath(directory_) / caches::kSnapshotFileName).c_str(), &st) != 0) return false;
  FileStamp now;
  stampFrom(st, now);
  return now.device == stamp_.device && now.inode == stamp_.inode && now.size == stamp_.size &&
         now.seconds == stamp_.seconds && now.nanoseconds == stamp_.nanoseconds;
}

std::string vcPersistentCache::DescribeSnapshot() const {
  if (!stamp_.known) return {};
  struct stat st {};
  st.st_ino = static_cast<ino_t>(stamp_.inode);
  st.st_size = static_cast<off_t>(stamp_.size);
  st.st_mtim.tv_sec = static_cast<time_t>(stamp_.seconds);
  st.st_mtim.tv_nsec = static_cast<long>(stamp_.nanoseconds);
  return caches::describeSourceFile(caches::kSnapshotFileName, st);
}

}  // namespace quorl
