#pragma once
// Rows held until the last record is known, so that the column forms can write the union of all
// columns under one header. Rows stay in memory up to a bound and then go to an anonymous
// temporary file, so memory does not follow the number of records.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace dravelin {

/// One row: (column number, text) for each column the record has.
using SpilledRow = std::vector<std::pair<std::size_t, std::string>>;

class RowSpill {
 public:
  explicit RowSpill(std::size_t memoryBytes = std::size_t{16} << 20);
  ~RowSpill();
  RowSpill(const RowSpill&) = delete;
  RowSpill& operator=(const RowSpill&) = delete;

  void add(const SpilledRow& row);
  /// Reads the rows back in the order they were added; call once, after the last add.
  template <class F>
  void replay(F&& each) {
    startReplay();
    SpilledRow row;
    while (next(row)) each(row);
  }

 private:
  void startReplay();
  bool next(SpilledRow& row);
  void spill();
  bool readBytes(char* to, std::size_t n);
  bool readNumber(std::size_t& n);

  std::size_t limit_;
  std::string buffer_;
  std::FILE* file_ = nullptr;
  std::size_t at_ = 0;  // replay position in buffer_ (when nothing was spilled)
};

}  // namespace dravelin
