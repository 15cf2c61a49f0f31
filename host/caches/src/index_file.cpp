#include "index_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

namespace quorl::caches {

namespace {

namespace fs = std::filesystem;

constexpr char kMagic[8] = {'D', 'R', 'V', 'J', 'I', 'D', 'X', '\n'};
constexpr std::uint32_t kFormatVersion = 1;

std::uint64_t checksum(const unsigned char* p, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ n;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x100000001B3ULL;
    h ^= h >> 31;
  }
  for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ULL;
  return h;
}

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

struct Writer {
  std::vector<unsigned char> bytes;
  void raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void u64(std::uint64_t v) { raw(&v, 8); }
  template <class T> void array(const std::vector<T>& v) {
    u64(v.size());
    if (!v.empty()) raw(v.data(), v.size() * sizeof(T));
  }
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
  template <class T> bool array(std::vector<T>& v) {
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
         std::to_string(st.st_mtim.tv_nsec) + "@" + std::to_string(static_cast<unsigned long long>(st.st_ino)) + ";";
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
    if (it->is_regular_file(ec)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) appendStat(out, name, (index.parent_path() / name).string());
  return out;
}

IndexFileState loadIndexFile(const std::string& path, const std::string& identity, IndexHash& hash,
                             std::string& problem) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return IndexFileState::kAbsent;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    problem = "it cannot be read";
    return IndexFileState::kDamaged;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* mapped = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  ::close(fd);
  if (size && mapped == MAP_FAILED) {
    problem = "it cannot be read";
    return IndexFileState::kDamaged;
  }
  struct Unmap {
    void* p;
    std::size_t n;
    ~Unmap() {
      if (p && p != MAP_FAILED) ::munmap(p, n);
    }
  } unmap{mapped, size};
  struct View {
    const unsigned char* p;
    std::size_t n;
    std::size_t size() const { return n; }
    const unsigned char* data() const { return p; }
  } bytes{static_cast<const unsigned char*>(mapped), size};
  if (bytes.size() < sizeof kMagic + 4 + 8 + 8 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    problem = "it is not a join index file";
    return IndexFileState::kDamaged;
  }
  const std::size_t body = bytes.size() - 8;
  std::uint64_t stored;
  std::memcpy(&stored, bytes.data() + body, 8);
  if (stored != checksum(bytes.data(), body)) {
    problem = "its checksum does not match";
    return IndexFileState::kDamaged;
  }
  Reader r{bytes.data() + sizeof kMagic, body - sizeof kMagic};
  std::uint32_t version = 0;
  r.raw(&version, 4);
  if (version != kFormatVersion) return IndexFileState::kStale;
  std::uint64_t idLength = r.u64();
  if (!r.ok || idLength > r.left) {
    problem = "its header is cut short";
    return IndexFileState::kDamaged;
  }
  if (idLength != identity.size() || std::memcmp(r.p, identity.data(), identity.size()) != 0)
    return IndexFileState::kStale;
  r.p += idLength;
  r.left -= idLength;
  IndexHash loaded;
  r.array(loaded.entries);
  r.array(loaded.arena);
  r.array(loaded.positions);
  r.array(loaded.next);
  r.array(loaded.slots);
  if (!r.ok || r.left != 0 || !consistent(loaded)) {
    problem = "its tables are inconsistent";
    return IndexFileState::kDamaged;
  }
  hash = std::move(loaded);
  return IndexFileState::kLoaded;
}

bool storeIndexFile(const std::string& path, const std::string& identity, const IndexHash& hash) {
  Writer w;
  w.raw(kMagic, sizeof kMagic);
  w.raw(&kFormatVersion, 4);
  w.u64(identity.size());
  w.raw(identity.data(), identity.size());
  w.array(hash.entries);
  w.array(hash.arena);
  w.array(hash.positions);
  w.array(hash.next);
  w.array(hash.slots);
  w.u64(checksum(w.bytes.data(), w.bytes.size()));

  const std::string temporary = path + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < w.bytes.size()) {
    ssize_t n = ::write(fd, w.bytes.data() + done, w.bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = done == w.bytes.size();
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace quorl::caches
