#pragma once
// The records of the tables of one HTML document: each table row one record, its cells the
// properties named by the table's header, and the table's number in the document beside them.

#include <cstddef>
#include <string_view>
#include <vector>

#include "quorl/base_string.h"
#include "quorl/property.h"
#include "readers/text/html_table_layout.h"

namespace kex {

class HtmlTableRecords {
 public:
  /// The property that holds a record's table number, counted from 1 over every <table> of the
  /// document in document order (nested tables included).
  static const quorl::WString& tableNumberName();

  /// number 0 reads every chosen table, n only the n-th of them; a non-empty match chooses the
  /// tables whose text holds it (blanks compared as one space), every table otherwise.
  void choose(long long number, const quorl::WString& match);
  /// Lays out the chosen tables of a document. A match or number that finds no table is an error
  /// naming the source.
  void load(std::string_view utf8, const quorl::WString& sourceName);
  bool pending() const noexcept { return table_ < tables_.size(); }
  /// Puts the next record into props; pending() must hold.
  void fill(quorl::iPropertyCollection* props);
  void clear() noexcept;

 private:
  struct Chosen {
    long long number;
    HtmlTableLayout layout;
  };
  void skipUsedUp() noexcept;

  long long number_ = 0;
  quorl::WString match_;
  std::vector<Chosen> tables_;
  std::size_t table_ = 0;
  std::size_t row_ = 0;
};

}  // namespace kex
