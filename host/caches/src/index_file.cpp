#include "index_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "quorl/cache_folder.h"
#include "quorl/slices.h"
#include "quorl/worker_threads.h"

namespace quorl::caches {

namespace {

namespace fs = std::filesystem;

constexpr char kMagic[8] = {'D', 'R', 'V', 'J', 'I', 'D', 'X', '\n'};
// Version 1 held a checksum of its own; version 2 holds XXH3's 64-bit hash. Files of any other
// version are built afresh.
constexpr std::uint32_t kFormatVersion = 2;

std::uint64_t checksum(const unsigned char* p, std::size_t n) { return XXH3_64bits(p, n); }

void appendStat(std::string& out, const std::string& name, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    out += name;
    out += '\0';
    out += "missing;";
    return;
  }
  out += describeSourceFile(name, st);
}

// The checksum above, taken over bytes that arrive piece by piece.
class StreamChecksum {
 public:
  StreamChecksum() : state_(XXH3_createState()) {
    if (state_) XXH3_64bits_reset(state_.get());
  }
  /// False when there was no memory for the hash's state (nothing is summed then).
  bool ok() const noexcept { return state_ != nullptr; }
  void add(const unsigned char* p, std::size_t n) {
    if (state_) XXH3_64bits_update(state_.get(), p, n);
  }
  std::uint64_t finish() { return state_ ? XXH3_64bits_digest(state_.get()) : 0; }

 private:
  struct Free {
    void operator()(XXH3_state_t* s) const noexcept { XXH3_freeState(s); }
  };
  std::unique_ptr<XXH3_state_t, Free> state_;
};

// Writes the file through a small buffer, checksumming on the way: the arrays are not copied
// into one image of the whole file first.
class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) { buffer_.reserve(kBuffer); }
  void raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    sum_.add(b, n);
    if (buffer_.size() + n > kBuffer) flush();
    if (n >= kBuffer) {
      put(b, n);
      return;
    }
    buffer_.insert(buffer_.end(), b, b + n);
  }
  void u64(std::uint64_t v) { raw(&v, 8); }
  template <class T>
  void array(const std::vector<T>& v) {
    u64(v.size());
    if (!v.empty()) raw(v.data(), v.size() * sizeof(T));
  }
  /// Appends the checksum of everything written and flushes; false when a write failed.
  bool finish() {
    const std::uint64_t sum = sum_.finish();
    const auto* b = reinterpret_cast<const unsigned char*>(&sum);
    buffer_.insert(buffer_.end(), b, b + 8);
    flush();
    return ok_ && sum_.ok();
  }
  /// The slots table in its stored form, taken from the probe table piece by piece while the
  /// hash keeps one.
  void slots(const IndexHash& hash) {
    if (hash.probe.empty()) {
      array(hash.slots);
      return;
    }
    u64(hash.probe.size());
    std::uint32_t part[4096];
    for (std::size_t s = 0; s < hash.probe.size();) {
      std::size_t n = 0;
      for (; n < 4096 && s < hash.probe.size(); ++n, ++s)
        part[n] = static_cast<std::uint32_t>(hash.probe[s].word);
      raw(part, n * sizeof(std::uint32_t));
    }
  }

 private:
  static constexpr std::size_t kBuffer = 1 << 16;
  void flush() {
    put(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  void put(const unsigned char* p, std::size_t n) {
    while (ok_ && n) {
      const ssize_t done = ::write(fd_, p, n);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        ok_ = false;
        break;
      }
      p += done;
      n -= static_cast<std::size_t>(done);
    }
  }
  int fd_;
  StreamChecksum sum_;
  std::vector<unsigned char> buffer_;
  bool ok_ = true;
};

struct Reader {
  const unsigned char* p;
  std::size_t left;
  bool ok = true;
  bool raw(void* out, std::size_t n) {
    if (!ok || n > left) return ok = false;
    if (n) std::memcpy(out, p, n);
    p += n;
    left -= n;
    return true;
  }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    raw(&v, 8);
    return v;
  }
  template <class T>
  bool array(std::vector<T>& v) {
    std::uint64_t n = u64();
    if (!ok || n > left / sizeof(T)) return ok = false;
    v.resize(n);  // copied, not cast: the arrays need not be aligned in the file
    return raw(v.data(), n * sizeof(T));
  }
};

// Every index the arrays hold must stay inside them.
bool consistent(const IndexHash& h) {
  if (h.next.size() != h.positions.size()) return false;
  if (h.slots.empty() ? !h.entries.empty() : (h.slots.size() & (h.slots.size() - 1)) != 0) return false;
  if (h.slots.size() < h.entries.size()) return false;
  std::size_t used = 0;
  for (std::uint32_t s : h.slots) {
    if (s > h.entries.size()) return false;
    used += s != 0;
  }
  if (used != h.entries.size()) return false;
  // Lookups probe until a free slot: a table without one never ends a lookup of a missing key.
  if (!h.slots.empty() && used == h.slots.size()) return false;
  std::uint64_t chained = 0;
  for (const IndexHash::Entry& e : h.entries) {
    if (static_cast<std::uint64_t>(e.keyOffset) + e.keyLength > h.arena.size()) return false;
    if (e.count == 0 || e.head >= h.positions.size() || e.tail >= h.positions.size()) return false;
    chained += e.count;
  }
  for (std::uint32_t n : h.next)
    if (n != IndexHash::kNone && n >= h.positions.size()) return false;
  return chained == h.positions.size();
}

}  // namespace

std::string describeSourceFile(const std::string& name, const struct stat& st) {
  std::string out = name;
  out += '\0';
  // File times advance in coarse steps, so two files of one size written close together can share
  // them; the file number tells such files apart.
  out += std::to_string(static_cast<long long>(st.st_size)) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + "@" +
         std::to_string(static_cast<unsigned long long>(st.st_ino)) + ";";
  return out;
}

std::string describeIndexSource(const std::string& sourcePath, const std::string& indexPath) {
  std::string out;
  if (sourcePath != indexPath) {
    appendStat(out, "source", sourcePath);
    return out;
  }
  const fs::path index(indexPath);
  const std::string indexName = index.filename().string();
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(index.parent_path().empty() ? fs::path(".") : index.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind(indexName, 0) == 0) continue;  // the index file and its temporary files
    if (name[0] == '.') continue;  // a cache's lock and snapshots being written: not its content
    if (it->is_regular_file(ec)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) appendStat(out, name, (index.parent_path() / name).string());
  return out;
}

namespace {

// The index file mapped into memory for reading, unmapped at the end.
class MappedIndexFile {
 public:
  MappedIndexFile() = default;
  MappedIndexFile(const MappedIndexFile&) = delete;
  MappedIndexFile& operator=(const MappedIndexFile&) = delete;
  ~MappedIndexFile() {
    if (size_) ::munmap(const_cast<unsigned char*>(data_), size_);
  }
  /// kLoaded when mapped, else kAbsent (no such file) or kDamaged (problem says why).
  IndexFileState open(const std::string& path, std::string& problem) {
    const int fd = openFile(path, O_RDONLY);
    if (fd < 0) return IndexFileState::kAbsent;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      problem = "it cannot be read";
      return IndexFileState::kDamaged;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* mapped = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : nullptr;
    ::close(fd);
    if (size && mapped == MAP_FAILED) {
      problem = "it cannot be read";
      return IndexFileState::kDamaged;
    }
    data_ = static_cast<const unsigned char*>(mapped);
    size_ = size;
    return IndexFileState::kLoaded;
  }
  const unsigned char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

// The parts of a mapped index file: what the checksum covers and the checksum stored after it.
struct IndexFileParts {
  const unsigned char* bytes;
  std::size_t body;  // bytes before the stored checksum
  std::uint64_t stored;
  bool summed() const { return stored == checksum(bytes, body); }
};

// Reads the magic, the version and the identity: kLoaded when they are this version's and the
// identity is the one asked for (r then stands at the tables), kStale for a file of another version
// or identity, kDamaged (with problem) otherwise.
IndexFileState readIndexFileHead(const IndexFileParts& file, const std::string& identity, Reader& r,
                                 std::string& problem) {
  std::uint32_t version = 0;
  r.raw(&version, 4);
  // Another version's checksum is not this one's: such a file is built afresh, unread.
  if (version != kFormatVersion) return IndexFileState::kStale;
  const std::uint64_t idLength = r.u64();
  if (!r.ok || idLength > r.left) {
    problem = file.summed() ? "its header is cut short" : "its checksum does not match";
    return IndexFileState::kDamaged;
  }
  if (idLength != identity.size() || std::memcmp(r.p, identity.data(), identity.size()) != 0) {
    // A file that no longer fits is built afresh, unless it is damaged: that is told apart.
    if (!file.summed()) {
      problem = "its checksum does not match";
      return IndexFileState::kDamaged;
    }
    return IndexFileState::kStale;
  }
  r.p += idLength;
  r.left -= idLength;
  return IndexFileState::kLoaded;
}

// Where one of the hash's tables lies in the file, and the copy of it to make.
struct TableCopy {
  void (*copy)(const TableCopy&) = nullptr;
  void* table = nullptr;
  const unsigned char* from = nullptr;
  std::uint64_t count = 0;
};

// Finds the next table in the file and notes its copy into v; false when the file ends first.
template <class T>
bool findTable(Reader& r, std::vector<T>& v, TableCopy& out) {
  const std::uint64_t n = r.u64();
  if (!r.ok || n > r.left / sizeof(T)) return r.ok = false;
  out.table = &v;
  out.from = r.p;
  out.count = n;
  // Copied, not cast: the arrays need not be aligned in the file.
  out.copy = [](const TableCopy& c) {
    auto& table = *static_cast<std::vector<T>*>(c.table);
    resizeFresh(table, static_cast<std::size_t>(c.count));
    if (c.count) std::memcpy(table.data(), c.from, static_cast<std::size_t>(c.count) * sizeof(T));
  };
  r.p += n * sizeof(T);
  r.left -= n * sizeof(T);
  return true;
}

// Copies the tables out of the file into loaded, while the file's checksum is taken: the copies
// are mostly the first touch of fresh memory, which is what loading costs, so they go on
// several threads of the host's grant at once. Answers whether the tables were whole; a failure
// of a copy (no memory for a table) is thrown.
bool copyIndexTables(const IndexFileParts& file, Reader& r, IndexHash& loaded, unsigned threads,
                     std::uint64_t& computed) {
  TableCopy tables[5];
  const bool whole = findTable(r, loaded.entries, tables[0]) && findTable(r, loaded.arena, tables[1]) &&
                     findTable(r, loaded.positions, tables[2]) && findTable(r, loaded.next, tables[3]) &&
                     findTable(r, loaded.slots, tables[4]) && r.left == 0;
  // Slice 0 takes the checksum of the whole file, the longest piece; the others copy one table.
  quorl::parallel::inSlices(whole ? 6 : 1, quorl::parallel::threadsFor(threads), [&](std::size_t k) {
    if (k == 0)
      computed = checksum(file.bytes, file.body);
    else
      tables[k - 1].copy(tables[k - 1]);
  });
  return whole;
}

}  // namespace

IndexFileState loadIndexFile(const std::string& path, const std::string& identity, IndexHash& hash,
                             std::string& problem, unsigned threads) {
  MappedIndexFile mapped;
  if (const IndexFileState state = mapped.open(path, problem); state != IndexFileState::kLoaded) return state;
  if (mapped.size() < sizeof kMagic + 4 + 8 + 8 || std::memcmp(mapped.data(), kMagic, sizeof kMagic) != 0) {
    problem = "it is not a join index file";
    return IndexFileState::kDamaged;
  }
  IndexFileParts file{mapped.data(), mapped.size() - 8, 0};
  std::memcpy(&file.stored, file.bytes + file.body, 8);
  Reader r{file.bytes + sizeof kMagic, file.body - sizeof kMagic};
  if (const IndexFileState state = readIndexFileHead(file, identity, r, problem);
      state != IndexFileState::kLoaded)
    return state;
  std::uint64_t computed = 0;
  IndexHash loaded;
  const bool usable = copyIndexTables(file, r, loaded, threads, computed) && consistent(loaded);
  if (file.stored != computed) {
    problem = "its checksum does not match";
    return IndexFileState::kDamaged;
  }
  if (!usable) {
    problem = "its tables are inconsistent";
    return IndexFileState::kDamaged;
  }
  hash = std::move(loaded);
  return IndexFileState::kLoaded;
}

bool storeIndexFile(const std::string& path, const std::string& identity, const IndexHash& hash) {
  std::string temporary;
  const int fd = createTemporaryFile(path, temporary, 0644);
  if (fd < 0) return false;
  // The checksum covers everything before it.
  Writer w(fd);
  w.raw(kMagic, sizeof kMagic);
  w.raw(&kFormatVersion, 4);
  w.u64(identity.size());
  w.raw(identity.data(), identity.size());
  w.array(hash.entries);
  w.array(hash.arena);
  w.array(hash.positions);
  w.array(hash.next);
  w.slots(hash);
  bool ok = w.finish();
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = renameFile(temporary, path);
  if (!ok) removeFile(temporary);
  return ok;
}

}  // namespace quorl::caches
