// Rows held for the column forms come back whole and in order, also once they went to the
// temporary file.
#include <gtest/gtest.h>

#include "row_spill.h"

namespace {

TEST(RowSpill, RowsComeBackInOrderFromMemoryAndFromTheFile) {
  for (std::size_t bound : {std::size_t{1} << 20, std::size_t{64}, std::size_t{1}}) {
    SCOPED_TRACE(bound);
    dravelin::RowSpill spill(bound);
    std::vector<dravelin::SpilledRow> rows;
    for (std::size_t i = 0; i < 300; ++i) {
      dravelin::SpilledRow row;
      row.emplace_back(i % 7, std::string(i % 200, static_cast<char>('a' + i % 26)));
      if (i % 3 == 0) row.emplace_back(100000 + i, "x\n\0y");
      if (i % 5 == 0) row.clear();  // a record without values
      rows.push_back(row);
      spill.add(row);
    }
    std::vector<dravelin::SpilledRow> back;
    spill.replay([&](const dravelin::SpilledRow& r) { back.push_back(r); });
    EXPECT_EQ(back, rows);
  }
}

}  // namespace
