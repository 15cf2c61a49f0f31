#pragma once
// LineReadAhead: the lines of a plain UTF-8 source found and decoded on worker threads ahead of
// the caller (quorl::ChunkReadAhead) and handed out one at a time in the file's order, as the line
// reader would give them: a line ends at a line feed, a carriage return and line feed, or a lone
// carriage return, and comes with one line feed when it had a line end and the end is kept. By
// paragraph, what is handed out is a paragraph: lines up to and including the first empty one (a
// line of nothing but its line end), or up to the range's end; every further empty line of a run
// is a paragraph of its own.
//
// A chunk's lines are those starting after its first line end (the first chunk's from its start)
// up to the first line end after the chunk: every line end starts a line, so the chunks meet
// exactly. A chunk's paragraphs likewise start after the first empty line that starts there: every
// empty line ends a paragraph. A line longer than the maximum line size, a paragraph longer than
// the maximum paragraph size, or either running past a chunk's look-ahead ends the read-ahead at
// its start; the caller reads on serially from resumeOffset().

#include <cstddef>
#include <cstdint>
#include <memory>

#include "quorl/base_string.h"
#include "quorl/chunk_hand_out.h"

namespace kex {

class LineReadAhead {
 public:
  struct Setup {
    int fd = -1;
    quorl::WString path;
    std::uint64_t begin = 0;  ///< a line start (by paragraph: a paragraph start)
    std::uint64_t end = 0;
    std::size_t maxLineBytes = static_cast<std::size_t>(-1);
    bool keepEndOfLine = true;
    /// Paragraphs rather than lines; a paragraph holds at most maxParagraphUnits UTF-16 units.
    bool paragraphs = false;
    std::size_t maxParagraphUnits = static_cast<std::size_t>(-1);
    int workers = 0;
    std::size_t chunkBytes = std::size_t{512} << 10;
    std::size_t lookAhead = std::size_t{64} << 10;
  };
  explicit LineReadAhead(Setup setup);
  ~LineReadAhead();
  LineReadAhead(const LineReadAhead&) = delete;
  LineReadAhead& operator=(const LineReadAhead&) = delete;

  /// The next line or paragraph (valid until the next call), or null once the read-ahead is over.
  /// Throws a chunk's read fault when it reaches it.
  const quorl::wchar* next(std::size_t& length);
  /// The same into a text of the caller's: a long paragraph's text is swapped in (the caller's
  /// old storage going back for reuse), anything else copied. False once the read-ahead is over.
  bool nextInto(quorl::WString& text);
  /// Whether a line or paragraph is left; false once the read-ahead is over.
  bool ready();
  /// Where the serial path goes on (the range's end when everything was handed out).
  std::uint64_t resumeOffset() const noexcept { return handOut_->resumeOffset(); }
  /// Where the lines handed out so far end, to a chunk's precision.
  std::uint64_t consumedOffset() const noexcept { return handOut_->consumedOffset(); }
  /// Lines handed out (those of the paragraphs, by paragraph).
  std::uint64_t linesTaken() const noexcept { return taken_; }

 private:
  struct Batch;
  void produce(Batch& batch, const quorl::ChunkBytes& chunk) const;
  /// Where the first line (or paragraph) starting after the first line end at or after from
  /// starts; quorl::kNoLineBreak when the chunk's bytes cannot tell.
  std::size_t startAfter(const quorl::ChunkBytes& chunk, std::size_t from) const noexcept;

  Setup setup_;
  std::size_t chunkCount_ = 0;
  std::uint64_t taken_ = 0;
  std::unique_ptr<quorl::ChunkHandOut<Batch>> handOut_;  // last: stopped before the rest goes
};

}  // namespace kex
