#pragma once
// Removes HTML markup from lines of text, one line at a time. Outside tables every tag
// disappears; inside tables the table, row and cell-start tags disappear and every other tag
// (cell ends, row ends, formatting) becomes the cell separator, so a table row becomes one
// comma-separated line. A tag left open at the end of a line is continued on the next. In the
// text that is left, character references ("&amp;", "&#233;", "&#x20AC;") are decoded, so the
// stripped line is the text a reader of the page sees.

#include "quorl/base_string.h"

namespace kex {

class HtmlLineStripper {
 public:
  /// Tables nest at most this deep; a deeper page is refused, as XML elements nested deeper than
  /// the XML reader's limit are.
  static constexpr int kMaxTableDepth = 1000;

  /// Forgets open tables and tags; the cell separator becomes ",".
  void reset();
  /// Strips one line (without its line feed) in place and decodes its character references.
  void strip(quorl::WString& line);

  int tableDepth() const noexcept { return tableDepth_; }

 private:
  void removeTags(quorl::WString& line);

  quorl::WString separator_ = quorl::W(",");
  int tableDepth_ = 0;
  bool rowStart_ = false;
  bool insideTag_ = false;
};

}  // namespace kex
