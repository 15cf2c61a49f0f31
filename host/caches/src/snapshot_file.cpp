#include "snapshot_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <xxhash.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "byte_coding.h"
#include "huge_pages.h"
#include "quorl/cache.h"
#include "quorl/cache_folder.h"
#include "quorl/exception.h"
#include "quorl/slices.h"
#include "quorl/worker_threads.h"

namespace quorl::caches {

namespace {

constexpr unsigned char kMagic[8] = {'D', 'R', 'V', 'C', 'A', 'C', 'H', 'E'};
constexpr unsigned char kEndMagic[8] = {'D', 'R', 'V', 'C', 'E', 'N', 'D', '.'};
// Layout 1: CRC-32 checksums, each record framed by its length and checksum. Layout 2: XXH3
// checksums, the name table, then a table of record lengths and checksums before the records.
// Layout 3 (written now): as layout 2 with the records straight after the header and the tables
// after them, so that records are written as they come.
constexpr std::uint32_t kFramedLayout = 1;
constexpr std::uint32_t kTabledLayout = 2;
constexpr std::uint32_t kStreamedLayout = 3;
constexpr char kTempPrefix[] = ".snapshot.tmp.";
constexpr std::size_t kFrameOverhead = 8;    // length and checksum of each record
constexpr std::size_t kTrailerBytes = 16;    // end mark and record count
constexpr std::size_t kTableEntryBytes = 8;  // length and checksum of each record
// A header is read with a first probe of this many bytes, and is never longer than the second.
constexpr std::size_t kHeaderProbeBytes = 64 * 1024;
constexpr std::size_t kLongestHeaderBytes = 64 * 1024 * 1024;

std::uint32_t crcChecksum(const unsigned char* p, std::size_t n) {
  uLong c = crc32(0L, Z_NULL, 0);
  while (n > 0) {
    const uInt chunk = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    c = crc32(c, p, chunk);
    p += chunk;
    n -= chunk;
  }
  return static_cast<std::uint32_t>(c);
}

// The low 32 bits of the XXH3 64-bit hash.
std::uint32_t fastChecksum(const unsigned char* p, std::size_t n) {
  return static_cast<std::uint32_t>(XXH3_64bits(p, n));
}

std::uint32_t checksum(std::uint32_t layout, const unsigned char* p, std::size_t n) {
  return layout == kFramedLayout ? crcChecksum(p, n) : fastChecksum(p, n);
}

void putU32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t getU32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void encodeHeader(std::vector<unsigned char>& out, const SnapshotHeader& h) {
  ByteSink s(out);
  s.bytes(kMagic, 8);
  s.u32(kStreamedLayout);
  s.u32(static_cast<std::uint32_t>(h.serializationVersion));
  s.u64(h.recordCount);
  s.u64(h.recordBytes);
  s.f64(h.published);
  s.f64(h.expiration);
  s.wideText(h.owner);
  s.wideText(h.cacheId);
  s.u32(fastChecksum(out.data(), out.size()));
}

void encodeNameTable(std::vector<unsigned char>& out, const CacheNameTable& names) {
  std::vector<unsigned char> table;
  ByteSink t(table);
  t.varUint(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& list = names.at(i).names;
    t.varUint(list.size());
    for (const WString& n : list) t.wideText(n);
  }
  ByteSink s(out);
  s.u64(table.size());
  s.bytes(table.data(), table.size());
  s.u32(fastChecksum(table.data(), table.size()));
}

// Throws ByteShortage when the table's bytes do not hold a table.
void decodeNameTable(const unsigned char* p, std::size_t n, CacheNameTable& names) {
  ByteSource in(p, n);
  const std::size_t entries = in.count(1);
  if (entries > CacheNameTable::kMaxEntries) throw ByteShortage{"it holds too many entries"};
  for (std::size_t i = 0; i < entries; ++i) {
    std::vector<WString> list(in.count(1));
    for (WString& name : list) in.wideText(name);
    names.add(std::move(list));
  }
  if (in.remaining() != 0) throw ByteShortage{"it has extra bytes"};
}

// Decodes the header at the start of bytes; answers its length, or 0 when it is not valid. cutShort
// tells a header that may be whole in more bytes from one that is damaged.
std::size_t decodeHeader(const unsigned char* p, std::size_t n, SnapshotHeader& h, std::uint32_t& layout,
                         std::string& why, bool* cutShort = nullptr) {
  try {
    ByteSource in(p, n);
    unsigned char magic[8];
    in.bytes(magic, 8);
    if (std::memcmp(magic, kMagic, 8) != 0) {
      why = "it is not a cache snapshot";
      return 0;
    }
    layout = in.u32();
    if (layout != kFramedLayout && layout != kTabledLayout && layout != kStreamedLayout) {
      why = "its layout version " + std::to_string(layout) + " is not known";
      return 0;
    }
    h.serializationVersion = static_cast<int>(in.u32());
    h.recordCount = in.u64();
    h.recordBytes = in.u64();
    h.published = in.f64();
    h.expiration = in.f64();
    in.wideText(h.owner);
    in.wideText(h.cacheId);
    const std::size_t covered = static_cast<std::size_t>(in.position() - p);
    if (in.u32() != checksum(layout, p, covered)) {
      why = "its header fails its checksum";
      return 0;
    }
    return static_cast<std::size_t>(in.position() - p);
  } catch (const ByteShortage&) {
    why = "its header is cut short";
    if (cutShort) *cutShort = true;
    return 0;
  }
}

[[noreturn]] void failSystem(const char16_t* what, const std::string& path) {
  const int err = errno;
  throw Exception(u"Cannot %ls the cache file %s: %s", what, path.c_str(), std::strerror(err));
}

// Writes n bytes at offset; answers 0, or the errno of the write that failed.
int writeAllAt(int fd, const unsigned char* p, std::size_t n, std::uint64_t offset) noexcept {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno ? errno : EIO;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    offset += static_cast<std::uint64_t>(w);
  }
  return 0;
}

// Writes the pieces one after the other at offset; answers 0, or the errno of the write that
// failed. pieces is used up.
int writeAllAt(int fd, std::vector<iovec>& pieces, std::uint64_t offset) noexcept {
  std::size_t first = 0;
  while (first < pieces.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
    const ssize_t w = ::pwritev(fd, pieces.data() + first, count, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno ? errno : EIO;
    }
    offset += static_cast<std::uint64_t>(w);
    for (auto left = static_cast<std::size_t>(w); left > 0 && first < pieces.size();) {
      iovec& piece = pieces[first];
      const std::size_t took = std::min(left, piece.iov_len);
      piece.iov_base = static_cast<unsigned char*>(piece.iov_base) + took;
      piece.iov_len -= took;
      left -= took;
      if (piece.iov_len == 0) ++first;
    }
    while (first < pieces.size() && pieces[first].iov_len == 0) ++first;
  }
  return 0;
}

// How many slices the bytes of a snapshot to publish are worked on in: one per 8 MiB, up to
// one per thread of the host's grant (0: the processors the process may use) and at most 8.
std::size_t publishSlices(std::uint64_t bytes, unsigned threads) noexcept {
  constexpr std::uint64_t kBytesPerSlice = 8u << 20;
  return static_cast<std::size_t>(std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(
             {bytes / kBytesPerSlice, std::uint64_t{quorl::parallel::threadsFor(threads)}, 8})));
}

// Reads up to n bytes at offset; answers how many were read (fewer at the end of the file).
std::size_t readAt(int fd, std::uint64_t offset, unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r =
        ::pread(fd, out + got, std::min<std::size_t>(n - got, 1u << 30), static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// Removes snapshots left aside by writers that no longer run.
void removeAbandonedTemps(int folder) {
  const std::string prefix = kTempPrefix;
  for (const std::string& name : entryNames(folder)) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
    ::unlinkat(folder, name.c_str(), 0);  // a link of that name goes itself, never what it names
  }
}

}  // namespace

void recordChecksums(const unsigned char* bytes, const std::uint64_t* ends, std::size_t count,
                     std::uint32_t* out) noexcept {
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = fastChecksum(bytes + at, static_cast<std::size_t>(ends[i] - at));
    at = ends[i];
  }
}

namespace {

// Written records are made durable every this many bytes, so that the sync at the end finds
// little left to wait for.
constexpr std::uint64_t kWriteOutBytes = 32u << 20;
// The writing thread writes the runs queued once they hold this many bytes, in one call of at
// most kMostPieces runs.
constexpr std::size_t kGatherBytes = 4u << 20;
constexpr std::size_t kMostPieces = 512;
// The memory of the runs handed to the writing thread and not yet written, at most (their
// buffers' capacity, which an encoder's worst case makes larger than the bytes): the caller
// waits beyond.
constexpr std::size_t kMostQueuedBytes = 64u << 20;
// Written buffers kept to be filled again; more would only hold memory the runs in flight do
// not need.
constexpr std::size_t kMostSpareBuffers = 4;

// The whole file mapped read-only; answers the bytes at offset within it, or null when the file
// cannot be mapped. populate reads every page in at once.
std::shared_ptr<const unsigned char> mapFile(int fd, std::uint64_t fileSize, std::uint64_t offset,
                                             bool populate) {
  const auto length = static_cast<std::size_t>(fileSize);
  void* base = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
  if (base == MAP_FAILED) return nullptr;
  std::shared_ptr<const unsigned char> whole(
      static_cast<const unsigned char*>(base),
      [length](const unsigned char* p) { ::munmap(const_cast<unsigned char*>(p), length); });
  return std::shared_ptr<const unsigned char>(whole, whole.get() + offset);
}

}  // namespace

struct SnapshotWriter::Writing {
  std::mutex m;
  std::condition_variable wake;  // a job is queued, or the thread is to stop
  std::condition_variable room;  // a job is written
  std::deque<Job> jobs;
  std::vector<std::vector<unsigned char>> spare;  // written buffers, to be filled again
  std::size_t queued = 0;                         // bytes queued or being written
  std::size_t waiting = 0;                        // bytes queued and not yet taken
  bool flush = false;                             // every run queued is to be written now
  bool stop = false;
  bool abandon = false;  // nothing more is written
  int error = 0;         // the errno of the write that failed
  std::thread thread;
};

SnapshotWriter::SnapshotWriter(const std::string& directory, const SnapshotHeader& header, unsigned fileMode,
                               bool threaded, bool keepEnds)
    : directory_(directory), keepEnds_(keepEnds) {
  static std::atomic<unsigned> sequence{0};
  const std::string finalPath = directory + "/" + kSnapshotFileName;
  // Every file is made and renamed within the folder reached from the cache root without links.
  folder_ = openFolder(directory);
  if (!folder_)
    throw Exception(u"Cannot publish the cache file %s: its folder is missing", finalPath.c_str());
  // A new file of a name not taken: a file or link left by a process of an earlier life of this
  // number is never written through.
  for (int attempt = 0; fd_ < 0; ++attempt) {
    tempName_ = kTempPrefix + std::to_string(getpid()) + "." + std::to_string(++sequence);
    tempPath_ = directory + "/" + tempName_;
    fd_ = ::openat(folder_.get(), tempName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   fileMode);
    if (fd_ < 0 && (errno != EEXIST || attempt >= 100)) failSystem(u"create", tempPath_);
  }
  std::vector<unsigned char> head;
  encodeHeader(head, header);
  recordsAt_ = head.size();
  if (threaded) {
    try {
      auto writing = std::make_unique<Writing>();
      // The thread is given its state itself: writing_ is set only once it runs.
      Writing* state = writing.get();
      writing->thread = std::thread([this, state] { run(*state); });
      writing_ = std::move(writing);
    } catch (...) {
      // No thread (or no memory for one): the records are written by the caller.
    }
  }
}

SnapshotWriter::~SnapshotWriter() {
  if (writing_) {
    {
      std::lock_guard<std::mutex> lock(writing_->m);
      writing_->stop = true;
      writing_->abandon = true;
    }
    writing_->wake.notify_all();
    writing_->thread.join();
  }
  removeFile();
}

void SnapshotWriter::removeFile() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!published_ && folder_) ::unlinkat(folder_.get(), tempName_.c_str(), 0);
  published_ = true;  // removed once
}

void SnapshotWriter::failWrite(int error) {
  errno = error;
  failSystem(u"write", tempPath_);
}

void SnapshotWriter::addEntries(const std::uint64_t* ends, const std::uint32_t* sums, std::size_t count) {
  const std::size_t first = table_.size() / kTableEntryBytes;
  table_.resize(table_.size() + kTableEntryBytes * count);
  unsigned char* entry = table_.data() + kTableEntryBytes * first;
  std::uint64_t start = 0;
  for (std::size_t i = 0; i < count; ++i, entry += kTableEntryBytes) {
    const std::uint64_t n = ends[i] - start;
    if (n > 0xFFFFFFFFu) {
      table_.resize(kTableEntryBytes * first);
      if (keepEnds_) ends_.resize(first);
      throw Exception(u"Record %zu of %zu bytes is too long to store", first + i,
                      static_cast<std::size_t>(n));
    }
    putU32(entry, static_cast<std::uint32_t>(n));
    putU32(entry + 4, sums[i]);
    if (keepEnds_) ends_.push_back(total_ + ends[i]);
    start = ends[i];
  }
}

void SnapshotWriter::run(Writing& w) noexcept {
  std::uint64_t at = recordsAt_, handed = recordsAt_;
  std::vector<Job> taken;
  std::vector<iovec> pieces;
  std::unique_lock<std::mutex> lock(w.m);
  for (;;) {
    // Runs are gathered into writes of kGatherBytes or more (but for the last), which the page
    // cache keeps in large pieces: the published file is then mapped fast when it is read.
    w.wake.wait(lock, [&] { return w.stop || (!w.jobs.empty() && (w.flush || w.waiting >= kGatherBytes)); });
    if (w.jobs.empty() || w.abandon) return;  // told to stop
    taken.clear();
    std::size_t n = 0, held = 0;
    while (!w.jobs.empty() && taken.size() < kMostPieces) {
      n += w.jobs.front().size;
      held += w.jobs.front().held;
      taken.push_back(std::move(w.jobs.front()));
      w.jobs.pop_front();
    }
    w.waiting -= n;
    const bool failed = w.error != 0;
    lock.unlock();
    pieces.clear();
    for (const Job& job : taken)
      pieces.push_back({const_cast<unsigned char*>(job.bytes ? job.bytes : job.owned.data()), job.size});
    int error = failed ? 0 : writeAllAt(fd_, pieces, at);
    at += n;
    if (!failed && !error && at - handed >= kWriteOutBytes) {
      // What is written so far is made durable now, on this thread while the records still
      // come: publishing then waits for the disk to take the last piece only, not the whole
      // file. A failure here is the write's failure (the final sync might not report it again).
      if (::fdatasync(fd_) != 0) error = errno;
      handed = at;
    }
    lock.lock();
    if (error && !w.error) w.error = error;
    w.queued -= held;
    for (Job& job : taken) {
      if (job.bytes || w.spare.size() >= kMostSpareBuffers) continue;  // the others go now
      job.owned.clear();
      try {
        w.spare.push_back(std::move(job.owned));
      } catch (...) {
        // No room to keep it: it goes.
      }
    }
    w.room.notify_all();
  }
}

void SnapshotWriter::enqueue(Job job) {
  Writing& w = *writing_;
  std::unique_lock<std::mutex> lock(w.m);
  w.room.wait(lock, [&] { return w.error != 0 || w.queued < kMostQueuedBytes; });
  if (w.error) {
    // Nothing more is written: the fault is told by publish. The buffer is kept to fill again.
    if (!job.bytes) {
      job.owned.clear();
      w.spare.push_back(std::move(job.owned));
    }
    return;
  }
  job.held = job.bytes ? job.size : job.owned.capacity();
  w.jobs.push_back(std::move(job));
  w.queued += w.jobs.back().held;
  w.waiting += w.jobs.back().size;
  if (w.waiting >= kGatherBytes) w.wake.notify_one();
}

void SnapshotWriter::appendHeld(const unsigned char* bytes, const std::uint64_t* ends, std::size_t count,
                                unsigned threads) {
  if (count == 0) return;
  const std::uint64_t n = ends[count - 1];
  // The records' checksums, and then (written here) their bytes, in slices on several threads
  // for many records: both are done at the speed of memory, which one core alone does not reach.
  std::vector<std::uint32_t> sums(count);
  const std::size_t slices = publishSlices(n, threads);
  quorl::parallel::inSlices(slices, quorl::parallel::threadsFor(threads), [&](std::size_t k) {
    const std::size_t from = count * k / slices, to = count * (k + 1) / slices;
    if (from == to) return;
    std::uint64_t at = from == 0 ? 0 : ends[from - 1];
    for (std::size_t i = from; i < to; ++i) {
      sums[i] = fastChecksum(bytes + at, static_cast<std::size_t>(ends[i] - at));
      at = ends[i];
    }
  });
  const std::uint64_t offset = recordsAt_ + total_;
  addEntries(ends, sums.data(), count);
  total_ += n;
  if (writing_) {
    Job job;
    job.bytes = bytes;
    job.size = static_cast<std::size_t>(n);
    enqueue(std::move(job));
    return;
  }
  if (error_) return;
  std::vector<int> errors(slices, 0);
  quorl::parallel::inSlices(slices, quorl::parallel::threadsFor(threads), [&](std::size_t k) {
    const std::uint64_t from = n * k / slices, to = n * (k + 1) / slices;
    errors[k] = writeAllAt(fd_, bytes + from, static_cast<std::size_t>(to - from), offset + from);
  });
  for (const int error : errors)
    if (error && !error_) error_ = error;
}

void SnapshotWriter::append(std::vector<unsigned char>& bytes, const std::uint64_t* ends,
                            const std::uint32_t* sums, std::size_t count) {
  if (count == 0) return;
  const std::uint64_t n = ends[count - 1];
  const std::uint64_t offset = recordsAt_ + total_;
  addEntries(ends, sums, count);
  total_ += n;
  if (!writing_) {
    if (!error_) error_ = writeAllAt(fd_, bytes.data(), static_cast<std::size_t>(n), offset);
    return;
  }
  Job job;
  job.owned.swap(bytes);
  job.size = static_cast<std::size_t>(n);
  enqueue(std::move(job));
  std::lock_guard<std::mutex> lock(writing_->m);
  if (!writing_->spare.empty()) {
    bytes.swap(writing_->spare.back());
    writing_->spare.pop_back();
  }
}

void SnapshotWriter::drain() {
  if (!writing_) {
    if (error_) failWrite(error_);
    return;
  }
  Writing& w = *writing_;
  {
    std::unique_lock<std::mutex> lock(w.m);
    w.flush = true;
    w.wake.notify_one();
    w.room.wait(lock, [&] { return w.error != 0 || w.queued == 0; });
    w.stop = true;
    if (w.error) w.abandon = true;
  }
  w.wake.notify_all();
  w.thread.join();
  const int error = w.error;
  writing_.reset();
  if (error) failWrite(error);
}

void SnapshotWriter::publish(const SnapshotHeader& header, const CacheNameTable& names,
                             struct stat* published, std::shared_ptr<const unsigned char>* mapped) {
  const std::string finalPath = directory_ + "/" + kSnapshotFileName;
  try {
    drain();
    // After the records: the name table, the record table and its checksum, the end. The
    // record table (eight bytes a record) is written from where it is, not copied.
    std::vector<unsigned char> nameBytes, end;
    encodeNameTable(nameBytes, names);
    ByteSink sink(end);
    sink.u32(fastChecksum(table_.data(), table_.size()));
    sink.bytes(kEndMagic, 8);
    sink.u64(table_.size() / kTableEntryBytes);
    std::vector<iovec> tail = {
        {nameBytes.data(), nameBytes.size()}, {table_.data(), table_.size()}, {end.data(), end.size()}};
    if (const int error = writeAllAt(fd_, tail, recordsAt_ + total_)) failWrite(error);
    // The header last, with the counts of the records written.
    SnapshotHeader h = header;
    h.recordCount = table_.size() / kTableEntryBytes;
    h.recordBytes = total_;
    std::vector<unsigned char> head;
    encodeHeader(head, h);
    if (head.size() != recordsAt_)
      throw Exception(u"Cannot publish the cache file %s: its header changed length", finalPath.c_str());
    if (const int error = writeAllAt(fd_, head.data(), head.size(), 0)) failWrite(error);
    if (::fsync(fd_) != 0) failSystem(u"sync", tempPath_);
    // The file is complete: its status now is the one the published snapshot keeps.
    struct stat st {};
    if (::fstat(fd_, &st) != 0) failSystem(u"read", tempPath_);
    if (published) *published = st;
    if (mapped) *mapped = mapFile(fd_, static_cast<std::uint64_t>(st.st_size), recordsAt_, false);
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) failSystem(u"close", tempPath_);
  } catch (...) {
    const int err = errno;
    if (mapped) mapped->reset();
    removeFile();
    errno = err;
    throw;
  }
  if (::renameat(folder_.get(), tempName_.c_str(), folder_.get(), kSnapshotFileName) != 0) {
    const int err = errno;
    if (mapped) mapped->reset();
    removeFile();
    errno = err;
    failSystem(u"publish", finalPath);
  }
  published_ = true;
  // Make the rename itself durable.
  ::fsync(folder_.get());
  removeAbandonedTemps(folder_.get());
}

void publishSnapshot(const std::string& directory, const SnapshotHeader& header, const unsigned char* bytes,
                     const std::uint64_t* ends, std::size_t recordCount, const CacheNameTable& names,
                     unsigned fileMode, struct stat* published, unsigned threads) {
  SnapshotWriter writer(directory, header, fileMode, false, false);
  writer.appendHeld(bytes, ends, recordCount, threads);
  writer.publish(header, names, published);
}

bool readSnapshotHeader(const std::string& path, SnapshotHeader& header, long long& fileBytes) {
  const int fd = openFile(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  std::vector<unsigned char> head;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) {
    head.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kHeaderProbeBytes));
    head.resize(readAt(fd, 0, head.data(), head.size()));
  }
  ::close(fd);
  if (!ok) return false;
  std::string why;
  std::uint32_t layout = 0;
  if (decodeHeader(head.data(), head.size(), header, layout, why) == 0) return false;
  fileBytes = static_cast<long long>(st.st_size);
  return true;
}

namespace {

// A record's place for messages: "record 4 (numbered from 0) of 5".
std::string recordPlace(std::uint64_t i, std::uint64_t count) {
  return "record " + std::to_string(i) + " (numbered from 0) of " + std::to_string(count);
}

// Checks records [from, to) against their table entries; answers the first that fails, or to.
std::size_t firstFailingIn(const unsigned char* bytes, const std::vector<std::uint64_t>& ends,
                           const unsigned char* entries, std::size_t from, std::size_t to) {
  std::uint64_t start = from == 0 ? 0 : ends[from - 1];
  for (std::size_t i = from; i < to; ++i) {
    const std::uint32_t sum = getU32(entries + kTableEntryBytes * i + 4);
    if (fastChecksum(bytes + start, static_cast<std::size_t>(ends[i] - start)) != sum) return i;
    start = ends[i];
  }
  return to;
}

// The first record whose bytes fail their checksum, or the record count. Large snapshots are
// checked in slices on several threads, up to one per thread of the host's grant.
std::size_t firstFailingRecord(const unsigned char* bytes, const std::vector<std::uint64_t>& ends,
                               const unsigned char* entries, unsigned granted) {
  const std::size_t count = ends.size();
  constexpr std::uint64_t kBytesPerSlice = 8u << 20;
  const std::uint64_t total = ends.empty() ? 0 : ends.back();
  const std::size_t slices = static_cast<std::size_t>(std::min<std::uint64_t>(
      {total / kBytesPerSlice, std::uint64_t{quorl::parallel::threadsFor(granted)}, 16}));
  if (slices < 2) return firstFailingIn(bytes, ends, entries, 0, count);
  std::vector<std::size_t> failed(slices, count);
  quorl::parallel::inSlices(slices, quorl::parallel::threadsFor(granted), [&](std::size_t k) {
    const std::size_t from = count * k / slices, to = count * (k + 1) / slices;
    const std::size_t f = firstFailingIn(bytes, ends, entries, from, to);
    failed[k] = f < to ? f : count;
  });
  return *std::min_element(failed.begin(), failed.end());
}

// Layout 1: the whole file is read; each record follows its length and checksum.
void loadFramed(const std::vector<unsigned char>& file, std::size_t headerBytes, const SnapshotHeader& header,
                SnapshotRecords& out, const std::function<Exception(const std::string&)>& damaged) {
  const std::size_t body = file.size() - headerBytes;
  if (header.recordCount > body / kFrameOverhead || header.recordBytes > body)
    throw damaged("the file is shorter than its header says (" + std::to_string(header.recordCount) +
                  " records)");
  out.bytes.clear();
  out.bytes.reserve(static_cast<std::size_t>(header.recordBytes));
  out.ends.clear();
  out.ends.reserve(static_cast<std::size_t>(header.recordCount));
  ByteSource in(file.data() + headerBytes, body);
  for (std::uint64_t i = 0; i < header.recordCount; ++i) {
    if (in.remaining() < kFrameOverhead) throw damaged(recordPlace(i, header.recordCount) + " is cut short");
    const std::uint32_t n = in.u32();
    const std::uint32_t sum = in.u32();
    if (n > in.remaining()) throw damaged(recordPlace(i, header.recordCount) + " is cut short");
    const unsigned char* p = in.skip(n);
    if (crcChecksum(p, n) != sum) throw damaged(recordPlace(i, header.recordCount) + " fails its checksum");
    out.bytes.insert(out.bytes.end(), p, p + n);
    out.ends.push_back(out.bytes.size());
  }
  if (out.bytes.size() != header.recordBytes)
    throw damaged("its records do not add up to the size in its header");
  if (in.remaining() != kTrailerBytes) throw damaged("the end of the file is missing or has extra bytes");
  unsigned char mark[8];
  in.bytes(mark, 8);
  if (std::memcmp(mark, kEndMagic, 8) != 0 || in.u64() != header.recordCount)
    throw damaged("the end of the file is damaged");
}

// Reads n bytes at offset into out (replacing its content) without first zeroing a buffer of n
// bytes: the file is read in chunks appended to storage reserved beforehand. Answers how many
// bytes were read (fewer when the file ends early).
std::size_t readRecordBytes(int fd, std::uint64_t offset, std::size_t n, std::vector<unsigned char>& out) {
  out.clear();
  out.shrink_to_fit();
  out.reserve(n);
  constexpr std::size_t kLargeReserve = 8u << 20;
  if (n >= kLargeReserve) adviseHugePages(out.data(), n);
  constexpr std::size_t kChunk = 256u << 10;
  std::vector<unsigned char> chunk(std::min(n, kChunk));
  while (out.size() < n) {
    const std::size_t want = std::min(n - out.size(), kChunk);
    const std::size_t got = readAt(fd, offset + out.size(), chunk.data(), want);
    out.insert(out.end(), chunk.data(), chunk.data() + got);
    if (got < want) break;
  }
  return out.size();
}

// Snapshots with at least this many bytes of records are mapped rather than read.
constexpr std::uint64_t kMapRecordsFrom = 1u << 20;

// An open snapshot being loaded: its descriptor and size, the bytes read so far from its start,
// and how its damage is told.
struct SnapshotReading {
  int fd;
  std::uint64_t fileSize;
  std::vector<unsigned char> meta;  // the file's bytes from base on
  std::function<Exception(const std::string&)> damaged;
  std::uint64_t base = 0;

  // Extends meta to hold the file's bytes up to end; false when the file is shorter.
  bool readMetaUpTo(std::uint64_t end) {
    if (end > fileSize || end < base) return false;
    const std::size_t had = meta.size();
    if (end - base > had) {
      meta.resize(static_cast<std::size_t>(end - base));
      const std::size_t got = readAt(fd, base + had, meta.data() + had, meta.size() - had);
      if (got != meta.size() - had) return false;
    }
    return true;
  }
  // The held byte at offset of the file.
  const unsigned char* at(std::uint64_t offset) const noexcept { return meta.data() + (offset - base); }
  // meta then holds the file's bytes from offset on.
  void restartAt(std::uint64_t offset) {
    meta.clear();
    base = offset;
  }
};

// Reads and checks the header, read again whole when it is longer than the first probe; answers
// its length in bytes.
std::size_t readSnapshotHeader(SnapshotReading& f, SnapshotHeader& header, std::uint32_t& layout) {
  f.meta.resize(static_cast<std::size_t>(std::min<std::uint64_t>(f.fileSize, kHeaderProbeBytes)));
  f.meta.resize(readAt(f.fd, 0, f.meta.data(), f.meta.size()));
  std::string why;
  bool cutShort = false;
  std::size_t headerBytes = decodeHeader(f.meta.data(), f.meta.size(), header, layout, why, &cutShort);
  if (headerBytes == 0 && cutShort && f.meta.size() < f.fileSize) {
    f.meta.resize(static_cast<std::size_t>(std::min<std::uint64_t>(f.fileSize, kLongestHeaderBytes)));
    f.meta.resize(readAt(f.fd, 0, f.meta.data(), f.meta.size()));
    headerBytes = decodeHeader(f.meta.data(), f.meta.size(), header, layout, why);
  }
  if (headerBytes == 0) throw f.damaged(why);
  if (header.serializationVersion > vcCache::kCompactSerializationVersion)
    throw f.damaged("its serialization version " + std::to_string(header.serializationVersion) +
                    " is not known");
  return headerBytes;
}

// The name table (layouts 2 and 3) at at: its length, the table and its checksum. Answers where it ends.
std::uint64_t readNameTable(SnapshotReading& f, std::uint64_t at, CacheNameTable& names) {
  if (!f.readMetaUpTo(at + 8)) throw f.damaged("its name table is cut short");
  const std::uint64_t tableBytes = ByteSource(f.at(at), 8).u64();
  at += 8;
  if (tableBytes > f.fileSize || !f.readMetaUpTo(at + tableBytes + 4))
    throw f.damaged("its name table is cut short");
  const unsigned char* table = f.at(at);
  const auto n = static_cast<std::size_t>(tableBytes);
  if (ByteSource(table + n, 4).u32() != fastChecksum(table, n))
    throw f.damaged("its name table fails its checksum");
  try {
    decodeNameTable(table, n, names);
  } catch (const ByteShortage& e) {
    throw f.damaged("its name table is damaged: " + e.what);
  }
  return at + tableBytes + 4;
}

// The record table (layouts 2 and 3) at at: a length and checksum per record, then the table's checksum.
// Fills ends and answers where the table ends; entries points at the table in f.meta, which is
// not read further.
std::uint64_t readRecordTable(SnapshotReading& f, std::uint64_t at, const SnapshotHeader& header,
                              std::vector<std::uint64_t>& ends, const unsigned char*& entries) {
  const std::uint64_t count = header.recordCount;
  if (count > f.fileSize / kTableEntryBytes || !f.readMetaUpTo(at + kTableEntryBytes * count + 4))
    throw f.damaged("the file is shorter than its header says (" + std::to_string(count) + " records)");
  entries = f.at(at);
  const std::size_t entryBytes = static_cast<std::size_t>(kTableEntryBytes * count);
  if (ByteSource(entries + entryBytes, 4).u32() != fastChecksum(entries, entryBytes))
    throw f.damaged("its record table fails its checksum");
  ends.clear();
  ends.resize(static_cast<std::size_t>(count));
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    total += getU32(entries + kTableEntryBytes * i);
    ends[i] = total;
  }
  if (total != header.recordBytes) throw f.damaged("its records do not add up to the size in its header");
  return at + entryBytes + 4;
}

// The first record that ends beyond held bytes of records, for a message.
std::size_t firstRecordBeyond(const std::vector<std::uint64_t>& ends, std::uint64_t held) {
  std::size_t i = 0;
  while (i < ends.size() && ends[i] <= held) ++i;
  return i;
}

// The records at at, mapped when large and the file is exactly as long as its tables say
// (fileEnd), else read into out.bytes; then each checked against its table entry.
void readSnapshotRecords(SnapshotReading& f, std::uint64_t at, const unsigned char* entries,
                         SnapshotRecords& out, std::uint64_t fileEnd, unsigned threads) {
  const std::uint64_t count = out.ends.size();
  const std::uint64_t total = out.ends.empty() ? 0 : out.ends.back();
  if (total > f.fileSize - std::min(f.fileSize, at))
    throw f.damaged(recordPlace(firstRecordBeyond(out.ends, f.fileSize - std::min(f.fileSize, at)), count) +
                    " is cut short");
  out.bytes.clear();
  out.mapped.reset();
  out.mappedBytes = 0;
  // A mapped file is taken only at the size it had when it was checked against its header.
  if (total >= kMapRecordsFrom && f.fileSize == fileEnd) out.mapped = mapFile(f.fd, f.fileSize, at, true);
  const unsigned char* records = nullptr;
  if (out.mapped) {
    out.mappedBytes = static_cast<std::size_t>(total);
    records = out.mapped.get();
  } else {
    const std::size_t got = readRecordBytes(f.fd, at, static_cast<std::size_t>(total), out.bytes);
    if (got != total) throw f.damaged(recordPlace(firstRecordBeyond(out.ends, got), count) + " is cut short");
    records = out.bytes.data();
  }
  const std::size_t failed = firstFailingRecord(records, out.ends, entries, threads);
  if (failed < count) throw f.damaged(recordPlace(failed, count) + " fails its checksum");
}

// The end mark and record count after the records, which end at at.
void checkSnapshotTrailer(SnapshotReading& f, std::uint64_t at, const SnapshotRecords& out) {
  unsigned char trailer[kTrailerBytes];
  if (f.fileSize != at + kTrailerBytes) throw f.damaged("the end of the file is missing or has extra bytes");
  if (out.mapped)
    std::memcpy(trailer, out.mapped.get() + out.mappedBytes, kTrailerBytes);
  else if (readAt(f.fd, at, trailer, kTrailerBytes) != kTrailerBytes)
    throw f.damaged("the end of the file is missing or has extra bytes");
  if (std::memcmp(trailer, kEndMagic, 8) != 0 || ByteSource(trailer + 8, 8).u64() != out.ends.size())
    throw f.damaged("the end of the file is damaged");
}

}  // namespace

void loadSnapshot(const std::string& path, const WString& cacheName, SnapshotHeader& header,
                  SnapshotRecords& out, struct stat* loaded, unsigned threads) {
  const int fd = openFile(path, O_RDONLY);
  if (fd < 0) failSystem(u"open", path);
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) failSystem(u"read", path);
  if (loaded) *loaded = st;
  SnapshotReading f{fd, static_cast<std::uint64_t>(st.st_size), {}, [&](const std::string& why) {
                      return Exception(u"Cache \"%ls\" is damaged (%s): %s", cacheName.c_str(), path.c_str(),
                                       why.c_str());
                    }};
  std::uint32_t layout = 0;
  const std::size_t headerBytes = readSnapshotHeader(f, header, layout);
  out.names.clear();
  if (layout == kFramedLayout) {
    std::vector<unsigned char> file(static_cast<std::size_t>(f.fileSize));
    file.resize(readAt(fd, 0, file.data(), file.size()));
    loadFramed(file, headerBytes, header, out, f.damaged);
    return;
  }
  const unsigned char* entries = nullptr;
  if (layout == kTabledLayout) {
    // Layout 2: the name table and the record table after the header, then the records straight
    // into their place, then the trailer.
    std::uint64_t at = readNameTable(f, headerBytes, out.names);
    at = readRecordTable(f, at, header, out.ends, entries);
    readSnapshotRecords(f, at, entries, out, at + header.recordBytes + kTrailerBytes, threads);
    checkSnapshotTrailer(f, at + header.recordBytes, out);
    return;
  }
  // Layout 3: the records after the header, then the name table, the record table and the
  // trailer; the tables are read first, then the records into their place.
  if (header.recordBytes > f.fileSize - std::min<std::uint64_t>(f.fileSize, headerBytes))
    throw f.damaged("the file is shorter than its header says (" + std::to_string(header.recordCount) +
                    " records of " + std::to_string(header.recordBytes) + " bytes)");
  const std::uint64_t tablesAt = headerBytes + header.recordBytes;
  f.restartAt(tablesAt);
  std::uint64_t at = readNameTable(f, tablesAt, out.names);
  at = readRecordTable(f, at, header, out.ends, entries);
  unsigned char trailer[kTrailerBytes];
  if (f.fileSize != at + kTrailerBytes || readAt(fd, at, trailer, kTrailerBytes) != kTrailerBytes)
    throw f.damaged("the end of the file is missing or has extra bytes");
  if (std::memcmp(trailer, kEndMagic, 8) != 0 || ByteSource(trailer + 8, 8).u64() != out.ends.size())
    throw f.damaged("the end of the file is damaged");
  readSnapshotRecords(f, headerBytes, entries, out, f.fileSize, threads);
}

}  // namespace quorl::caches
