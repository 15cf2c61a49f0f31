// ChunkPipeline feeding ColumnStates on worker threads: the columns come out the same with no
// workers and with several, while columns change kind in later chunks and new ones appear late.

#include "python/src/chunk_pipeline.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "python/src/column_state.h"

namespace dravelin::py {
namespace {

// One cell as a reader gives it.
struct In {
  CellTag tag = CellTag::kMissing;
  long long i = 0;
  double d = 0;
  std::string text;
};
In text(std::string s) { return {CellTag::kText, 0, 0, std::move(s)}; }
In integer(long long v) { return {CellTag::kInt, v, 0, {}}; }
In real(double v) { return {CellTag::kDouble, 0, v, {}}; }
In missingText(std::string s) { return {CellTag::kMissingText, 0, 0, std::move(s)}; }

using Row = std::vector<std::pair<std::string, In>>;

std::vector<quorl::wchar> units(const std::string& s) { return {s.begin(), s.end()}; }

// What the caller's thread does per record, as ColumnBuilder does it: each record's cells go into
// the current chunk by column, a column unseen so far starts with missing rows, and every
// `chunkRows` rows the chunk is handed over.
class Feeder {
 public:
  Feeder(int workers, std::size_t chunkRows)
      : chunkRows_(chunkRows),
        pipeline_(workers, [](void* c, RawColumn& raw) { static_cast<ColumnState*>(c)->take(raw); }) {}

  void add(const Row& row) {
    RawChunk& chunk = pipeline_.current();
    const std::size_t at = chunk.rows;
    for (const auto& [name, cell] : row) {
      RawColumn& raw = chunk.columns[columnFor(name)];
      switch (cell.tag) {
        case CellTag::kText:
        case CellTag::kMissingText: {
          auto u = units(cell.text);
          raw.pushUnits(cell.tag, u.data(), u.size());
          break;
        }
        case CellTag::kDouble:
        case CellTag::kTime:
          raw.pushDouble(cell.tag, cell.d);
          break;
        case CellTag::kInt:
        case CellTag::kBool:
          raw.pushInt(cell.tag, cell.i);
          break;
        default:
          raw.push(cell.tag);
          break;
      }
    }
    for (auto& raw : chunk.columns)
      if (raw.size() <= at) raw.push(CellTag::kMissing);
    ++chunk.rows;
    ++rows_;
    if (chunk.rows >= chunkRows_) pipeline_.handOver();
  }
  void drain() { pipeline_.drain(); }
  const ColumnState& column(const std::string& name) const { return *columns_[byName_.at(name)]; }
  std::size_t columns() const { return columns_.size(); }

 private:
  std::size_t columnFor(const std::string& name) {
    auto it = byName_.find(name);
    if (it != byName_.end()) return it->second;
    RawChunk& chunk = pipeline_.current();
    auto c = std::make_unique<ColumnState>();
    c->startMissing(rows_ - chunk.rows);
    pipeline_.addColumn(c.get());
    for (std::size_t r = 0; r < chunk.rows; ++r) chunk.columns.back().push(CellTag::kMissing);
    columns_.push_back(std::move(c));
    return byName_[name] = columns_.size() - 1;
  }

  std::size_t chunkRows_;
  std::size_t rows_ = 0;
  std::map<std::string, std::size_t> byName_;
  std::vector<std::unique_ptr<ColumnState>> columns_;  // outlive the pipeline's workers
  ChunkPipeline pipeline_;
};

std::string narrow(TextView v) { return std::string(v.data, v.data + v.size); }
std::string narrow(const Units& u) { return std::string(u.begin(), u.end()); }

// A column as plain values, one text per row ("-" missing), with its kind and kept texts.
struct Seen {
  Kind kind;
  std::size_t rows;
  std::vector<std::string> cells;
  std::vector<std::pair<std::size_t, std::string>> originals, missingTexts;
  bool operator==(const Seen&) const = default;
};

Seen seen(const ColumnState& c) {
  Seen s{c.kind, c.rows, {}, {}, {}};
  EXPECT_EQ(c.mask.size(), c.rows);
  for (std::size_t r = 0; r < c.rows; ++r) {
    if (c.mask[r]) {
      s.cells.push_back("-");
      continue;
    }
    switch (c.kind) {
      case Kind::kInt:
        s.cells.push_back(std::to_string(c.ints[r]));
        break;
      case Kind::kDouble:
      case Kind::kTime:
        s.cells.push_back(std::to_string(c.doubles[r]));
        break;
      case Kind::kBool:
        s.cells.push_back(c.bools[r] ? "true" : "false");
        break;
      case Kind::kText:
        s.cells.push_back(narrow(c.texts.at(r)));
        break;
      case Kind::kObject:
        s.cells.push_back(narrow(c.cells[r].text) + "/" + std::to_string(static_cast<int>(c.cells[r].kind)));
        break;
      case Kind::kEmpty:
        s.cells.push_back("?");
        break;
    }
  }
  for (const auto& [r, t] : c.originals) s.originals.emplace_back(r, narrow(t));
  for (const auto& [r, t] : c.missingTexts) s.missingTexts.emplace_back(r, narrow(t));
  return s;
}

std::map<std::string, Seen> run(const std::vector<Row>& rows, int workers, std::size_t chunkRows) {
  Feeder f(workers, chunkRows);
  for (const Row& r : rows) f.add(r);
  f.drain();
  std::map<std::string, Seen> out;
  for (const Row& r : rows)
    for (const auto& [name, cell] : r)
      if (!out.count(name)) out.emplace(name, seen(f.column(name)));
  return out;
}

// Rows where columns change kind after their first chunks and others first appear late.
std::vector<Row> changingRows(std::size_t n) {
  std::vector<Row> rows;
  for (std::size_t r = 0; r < n; ++r) {
    Row row;
    row.emplace_back("id", integer(static_cast<long long>(r)));
    // Integers as texts, then a decimal (the column becomes doubles), then a word (texts again).
    if (r == n / 2)
      row.emplace_back("mixed", text("2.5"));
    else if (r == n - 3)
      row.emplace_back("mixed", text("word"));
    else
      row.emplace_back("mixed", text(std::to_string(r)));
    // Integers, then doubles from the reader: a double column, nothing kept.
    if (r < n / 3)
      row.emplace_back("widen", integer(static_cast<long long>(r)));
    else
      row.emplace_back("widen", real(static_cast<double>(r) + 0.25));
    // Reader integers, then a text that is no number: a column of objects.
    row.emplace_back("objects", r == n - 1 ? text("end") : integer(7));
    // A few distinct texts, with missing cells and missing texts between.
    if (r % 5 == 0)
      row.emplace_back("code", missingText("A"));
    else if (r % 7 != 0)
      row.emplace_back("code", text(r % 2 ? "x" : "y"));
    // Appears only in the last chunks, as texts that read as booleans with one that does not
    // print back the same.
    if (r >= n - 10) row.emplace_back("late", text(r == n - 5 ? "TRUE" : (r % 2 ? "true" : "false")));
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST(ChunkPipelineTest, ColumnsAreTheSameWithAndWithoutWorkers) {
  const auto rows = changingRows(400);
  const auto alone = run(rows, 0, 16);
  ASSERT_EQ(alone.size(), 6u);
  for (int workers : {1, 2, 4, 8}) {
    for (std::size_t chunkRows : {1u, 7u, 16u, 1000u}) {
      SCOPED_TRACE("workers " + std::to_string(workers) + ", chunks of " + std::to_string(chunkRows));
      EXPECT_EQ(run(rows, workers, chunkRows), alone);
    }
  }
}

TEST(ChunkPipelineTest, ColumnsChangeKindInLaterChunks) {
  const std::size_t n = 400;
  for (int workers : {0, 4}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const auto cols = run(changingRows(n), workers, 16);

    const Seen& id = cols.at("id");
    EXPECT_EQ(id.kind, Kind::kInt);
    EXPECT_EQ(id.cells[399], "399");

    // Back to the texts as they came, the decimal one included.
    const Seen& mixed = cols.at("mixed");
    EXPECT_EQ(mixed.kind, Kind::kText);
    EXPECT_EQ(mixed.cells[0], "0");
    EXPECT_EQ(mixed.cells[n / 2], "2.5");
    EXPECT_EQ(mixed.cells[n - 3], "word");
    EXPECT_EQ(mixed.cells[n - 1], std::to_string(n - 1));

    const Seen& widen = cols.at("widen");
    EXPECT_EQ(widen.kind, Kind::kDouble);
    EXPECT_EQ(widen.cells[1], std::to_string(1.0));
    EXPECT_EQ(widen.cells[n - 1], std::to_string(n - 1 + 0.25));
    EXPECT_TRUE(widen.originals.empty());

    const Seen& objects = cols.at("objects");
    EXPECT_EQ(objects.kind, Kind::kObject);
    EXPECT_EQ(objects.cells[0], "/" + std::to_string(static_cast<int>(Kind::kInt)));
    EXPECT_EQ(objects.cells[n - 1], "end/" + std::to_string(static_cast<int>(Kind::kText)));

    const Seen& code = cols.at("code");
    EXPECT_EQ(code.kind, Kind::kText);
    EXPECT_EQ(code.cells[0], "-");  // a missing text
    EXPECT_EQ(code.cells[1], "x");
    EXPECT_EQ(code.cells[7], "-");  // absent
    EXPECT_EQ(code.missingTexts.size(), n / 5);
    EXPECT_EQ(code.missingTexts[1], (std::pair<std::size_t, std::string>{5, "A"}));
  }
}

TEST(ChunkPipelineTest, ColumnFirstAppearingLateIsMissingBefore) {
  const std::size_t n = 400;
  for (int workers : {0, 4}) {
    for (std::size_t chunkRows : {7u, 1000u}) {
      SCOPED_TRACE("workers " + std::to_string(workers) + ", chunks of " + std::to_string(chunkRows));
      const Seen late = run(changingRows(n), workers, chunkRows).at("late");
      EXPECT_EQ(late.kind, Kind::kBool);
      ASSERT_EQ(late.rows, n);
      for (std::size_t r = 0; r < n - 10; ++r) ASSERT_EQ(late.cells[r], "-") << r;
      EXPECT_EQ(late.cells[n - 10], "false");
      EXPECT_EQ(late.cells[n - 5], "true");
      // The one text that does not print back is kept for a fall back to texts.
      EXPECT_EQ(late.originals, (std::vector<std::pair<std::size_t, std::string>>{{n - 5, "TRUE"}}));
    }
  }
}

// A column that appears while workers are busy with earlier chunks of other columns.
TEST(ChunkPipelineTest, ManyColumnsAppearingWhileWorkersRun) {
  std::vector<Row> rows;
  for (std::size_t r = 0; r < 3000; ++r) {
    Row row;
    for (std::size_t c = 0; c <= r / 100; ++c) row.emplace_back("c" + std::to_string(c), integer(r * 31 + c));
    rows.push_back(std::move(row));
  }
  const auto alone = run(rows, 0, 64);
  EXPECT_EQ(alone.size(), 30u);
  EXPECT_EQ(alone.at("c29").cells[2899], "-");
  EXPECT_EQ(alone.at("c29").cells[2900], std::to_string(2900 * 31 + 29));
  EXPECT_EQ(run(rows, 8, 64), alone);
}

// A failure in a worker comes back on the caller's thread, and the pipeline still stops cleanly.
TEST(ChunkPipelineTest, WorkerFailureIsThrownOnTheCallersThread) {
  for (int workers : {0, 3}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    int column = 0;
    std::size_t taken = 0;
    ChunkPipeline p(workers, [&](void*, RawColumn& raw) {
      if (taken++ == 2) throw std::runtime_error("no memory");
      raw.clear();
    });
    p.addColumn(&column);
    auto fill = [&] {
      for (int r = 0; r < 10; ++r) p.current().columns[0].pushInt(CellTag::kInt, r);
      p.current().rows = 10;
    };
    EXPECT_THROW(
        {
          for (int k = 0; k < 50; ++k) {
            fill();
            p.handOver();
          }
          p.drain();
        },
        std::runtime_error);
  }
}

}  // namespace
}  // namespace dravelin::py
