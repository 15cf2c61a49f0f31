#include "readers/datacache/cache_read_ahead.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <thread>

#include "quorl/unit_scan.h"

namespace kex::datacache {

namespace {
constexpr std::uint32_t kNotRead = ~std::uint32_t{0};

// Asks for the cache lines that start within from..to to be brought into this core's cache.
// Records lie one after the other, so the lines of consecutive records are each asked for once.
inline void prefetchLinesStartingIn(const void* from, const void* to) noexcept {
  constexpr std::uintptr_t kLine = 64;
  for (auto at = (reinterpret_cast<std::uintptr_t>(from) + kLine - 1) & ~(kLine - 1);
       at < reinterpret_cast<std::uintptr_t>(to); at += kLine)
    __builtin_prefetch(reinterpret_cast<const void*>(at));
}
}  // namespace

CacheReadAhead::Batch::Batch()
    : records(kBatchRecords),
      valueStart(kBatchRecords),
      values(static_cast<std::size_t>(kBatchRecords) * kValuesPerRecord / 4) {}

int CacheReadAhead::workersFor(int first, int last, int workers) noexcept {
  const int runs = (last - first) / kBatchRecords + 1;
  if (workers < 0)
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1,
                      std::min(runs, kMostWorkers));
  return std::min({workers, runs, kMostWorkers});
}

CacheReadAhead::CacheReadAhead(const quorl::vcCache& cache, int first, int last, int workers)
    : cache_(cache),
      first_(first),
      last_(last),
      next_(first),
      handOver_(last < first ? 0 : static_cast<std::size_t>((last - first) / kBatchRecords + 1),
                workersFor(first, last, workers), [this](Batch& b, std::size_t k) { read(b, k); }) {}

bool CacheReadAhead::growValues(Batch& b) noexcept {
  try {
    b.values.resize(b.values.size() * 2);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CacheReadAhead::widenTexts(Batch& b, std::size_t values) noexcept {
  std::size_t total = 0;
  for (std::size_t v = 0; v < values; ++v)
    if (b.values[v].type == quorl::kStringType) total += b.values[v].length + 8;
  try {
    if (b.units.size() < total) b.units.resize(total + total / 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Texts lie inside their records' bytes: eight bytes are read at a time while eight remain
  // before the batch's last record ends, and units are written eight at a time into room left
  // after each text.
  const unsigned char* const end = b.count > 0 ? b.lastEnd : nullptr;
  quorl::wchar* d = b.units.data();
  for (std::size_t v = 0; v < values; ++v) {
    quorl::CachedScalar& s = b.values[v];
    if (s.type != quorl::kStringType) continue;
    const unsigned char* p = s.text;
    const std::size_t n = s.length;
    std::size_t i = 0;
    for (; i < n && end - (p + i) >= 8; i += 8) quorl::scan::widenEight(d + i, p + i);
    for (; i < n; ++i) d[i] = p[i];
    s.type = quorl::CachedScalar::kWidenedStringType;
    s.units = d;
    d += n + 8;
  }
  return true;
}

void CacheReadAhead::read(Batch& b, std::size_t k) noexcept {
  const quorl::vcCache& cache = cache_;
  const int start = first_ + static_cast<int>(k) * kBatchRecords;
  b.first = start;
  b.count = std::min(kBatchRecords, last_ - start + 1);
  std::size_t used = 0;
  for (int i = 0; i < b.count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    // Room for the longest record read ahead; most batches never grow. A batch that cannot
    // grow leaves the records it has no room for to the caller.
    if (b.values.size() - used < kValuesPerRecord && !growValues(b)) {
      b.valueStart[at] = kNotRead;
      continue;
    }
    if (quorl::coding::parseCommonRecord(cache, start + i, b.records[at], b.values.data() + used,
                                         kValuesPerRecord)) {
      b.valueStart[at] = static_cast<std::uint32_t>(used);
      used += b.records[at].names->names.size();
    } else {
      b.valueStart[at] = kNotRead;
    }
  }
  b.lastEnd = b.count > 0
                  ? cache.recordAt(start + b.count - 1).data() + cache.recordAt(start + b.count - 1).size()
                  : nullptr;
  widenTexts(b, used);
}

bool CacheReadAhead::fill(int index, quorl::iDataRecord& record) {
  if (index != next_ || index > last_) return false;
  if (!batch_ || index - batch_->first >= batch_->count) {
    batch_ = handOver_.next();
    if (!batch_) return false;
  }
  const Batch& b = *batch_;
  const int i = index - b.first;
  // The texts of a record some way ahead are brought into this core's cache now: a worker
  // wrote them on another core, and the fill, which copies them, would otherwise wait for every
  // record.
  if (i + kPrefetchAhead < b.count) {
    const auto ahead = static_cast<std::size_t>(i + kPrefetchAhead);
    if (const std::uint32_t first = b.valueStart[ahead]; first != kNotRead) {
      const quorl::coding::CommonRecord& r = b.records[ahead];
      const quorl::CachedScalar* v = b.values.data() + first;
      const std::size_t n = r.names->names.size();
      if (n > 0 && v[0].type == quorl::CachedScalar::kWidenedStringType) {
        const quorl::CachedScalar* last = v + n - 1;
        while (last > v && last->type != quorl::CachedScalar::kWidenedStringType) --last;
        prefetchLinesStartingIn(v[0].units - 31, last->units + last->length);
      } else {
        prefetchLinesStartingIn(r.begin, r.end);
      }
    }
  }
  const std::uint32_t at = b.valueStart[static_cast<std::size_t>(i)];
  ++next_;
  return at != kNotRead && quorl::coding::fillCommonRecord(b.records[static_cast<std::size_t>(i)],
                                                           b.values.data() + at, record);
}

}  // namespace kex::datacache
