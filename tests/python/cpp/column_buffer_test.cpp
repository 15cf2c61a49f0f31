// ColumnBuffer: contents survive the move from malloc to a reservation and its growth there, a
// released array is fitted and freed as it was allocated, and the streamed copy of a hand-over
// copies every byte whatever the length and the source's alignment.

#include "python/src/column_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace dravelin::py {
namespace {

constexpr std::size_t kPastReserve = 3 * kReserveFrom / sizeof(long long);

long long valueAt(std::size_t k) { return static_cast<long long>(k * 2654435761u); }

void expectValues(const ColumnBuffer<long long>& b, std::size_t n) {
  ASSERT_EQ(b.size(), n);
  std::size_t wrong = 0;
  for (std::size_t k = 0; k < n; ++k) wrong += b[k] != valueAt(k);
  EXPECT_EQ(wrong, 0u);
}

TEST(ColumnBufferTest, GrowingPastTheReservationThresholdKeepsEveryValue) {
  // One value at a time, and in runs that cross the threshold in one step.
  ColumnBuffer<long long> one;
  for (std::size_t k = 0; k < kPastReserve; ++k) one.push_back(valueAt(k));
  expectValues(one, kPastReserve);

  std::vector<long long> all(kPastReserve);
  for (std::size_t k = 0; k < all.size(); ++k) all[k] = valueAt(k);
  ColumnBuffer<long long> runs;
  const std::size_t run = kReserveFrom / sizeof(long long) - 7;
  for (std::size_t k = 0; k < all.size(); k += run) {
    const std::size_t n = std::min(run, all.size() - k);
    runs.insert(runs.end(), all.data() + k, all.data() + k + n);
  }
  expectValues(runs, kPastReserve);

  // Moved, the reservation goes with it; resized, the new cells are zero.
  ColumnBuffer<long long> moved(std::move(runs));
  expectValues(moved, kPastReserve);
  EXPECT_EQ(runs.size(), 0u);
  moved.resize(kPastReserve + 1000);
  EXPECT_EQ(moved[kPastReserve + 999], 0);
  ColumnBuffer<long long> assigned;
  assigned.push_back(1);
  assigned = std::move(one);
  expectValues(assigned, kPastReserve);
}

TEST(ColumnBufferTest, ReleasedArraysKeepTheirValuesAndAreFreedAsAllocated) {
  for (std::size_t n : {std::size_t{0}, std::size_t{10}, kPastReserve}) {
    ColumnBuffer<long long> b;
    for (std::size_t k = 0; k < n; ++k) b.push_back(valueAt(k));
    BufferStorage s = b.release();
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(s.reserved != 0, n == kPastReserve) << n;
    const auto* data = static_cast<const long long*>(s.data);
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < n; ++k) wrong += data[k] != valueAt(k);
    EXPECT_EQ(wrong, 0u) << n;
    BufferStorage::free(s.data, s.reserved);
    // The emptied buffer is usable again.
    b.push_back(5);
    EXPECT_EQ(b[0], 5);
  }
}

TEST(ColumnBufferTest, StreamedCopiesEveryByteAtAnyLengthAndAlignment) {
  std::vector<std::uint16_t> source(5000);
  std::iota(source.begin(), source.end(), std::uint16_t{1});
  ColumnBuffer<std::uint16_t> to;
  for (std::size_t offset : {0, 1, 3, 8}) {
    for (std::size_t n : {0, 1, 127, 128, 129, 135, 1000, 4991}) {
      to.assignStreamed(source.data() + offset, n);
      ASSERT_EQ(to.size(), n);
      EXPECT_TRUE(std::equal(to.data(), to.data() + n, source.data() + offset)) << offset << " " << n;
    }
  }
}

}  // namespace
}  // namespace dravelin::py
