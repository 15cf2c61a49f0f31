#pragma once
// The line reader: decodes a source's text to UTF-16 and hands it out line by line.
//
// Decoding: a byte-order mark chooses UTF-8, UTF-16LE or UTF-16BE and is not part of the first
// line; without one the text is UTF-8, and a byte that is not valid UTF-8 is read as the Latin-1
// character of the same value. A carriage return before a line feed is dropped; a lone carriage
// return also ends a line. The last line of a source without a final line feed is still a line
// (it then has no line feed).

#include <cstddef>
#include <deque>
#include <string_view>

#include "quorl/array.h"
#include "quorl/file_source.h"

namespace quorl {

class vcStringReader {
 public:
  vcStringReader();
  vcStringReader(const vcStringReader&) = delete;
  vcStringReader& operator=(const vcStringReader&) = delete;
  ~vcStringReader();

  /// Starts reading a freshly opened file from its beginning. Attaching the file that is attached
  /// already (no Detach since) changes nothing: lines read and pushed back stay as they are.
  void Attach(vcFile* file);
  void Detach();

  /// The next line with its line feed, zero-terminated, or null at the end of the source. The
  /// text stays valid until the next call. Called when AtZipEOF() is true, it moves on to the next
  /// zip member and answers that member's first line.
  const wchar* GetLine();
  /// The same, also answering the line's length in units (line feed included).
  const wchar* GetLine(unsigned& length);
  /// Lines pushed back come out again in the order they were first read, whatever order they are
  /// pushed in, each with the position it had (GetPosition before it answers that position).
  void PushBack(const wchar* line);
  void PushBack(const WString& line);
  /// The same, taking the text over rather than copying it.
  void PushBack(WString&& line);
  /// Byte position of the next line in the source (zip members: member index in the high
  /// bits), stable across runs; Seek goes back there and drops pushed-back lines.
  long long GetPosition();
  bool Seek(long long position);
  /// True when the current zip member has no line left (false outside archives).
  bool AtZipEOF();
  /// True when no line is left in the whole source.
  bool AtEnd();

  /// Reads the whole of a plain regular file of at most maxBytes into memory, keeping the reading
  /// position and pushed-back lines, so that Seek and GetLine make no system call from then on.
  /// Answers whether the bytes are held (false for gzip, zip, pipes and larger files, which keep
  /// reading block by block). The bytes belong to the file attached: Attach and Detach drop them,
  /// so a file opened again is read afresh.
  bool HoldWholeSource(std::size_t maxBytes);
  bool HoldsWholeSource() const;

  /// True once a line has been asked for (or the position taken) since Attach: until then the
  /// source file's bytes are untouched and may be read directly.
  bool Started() const;
  /// The longest line taken from the source, in source bytes (its line feed not counted); a
  /// longer line fails naming the file (and zip member), the line and this limit. The reader base
  /// sets it from the host's maximum value size.
  void setMaxLineBytes(std::size_t bytes);
  std::size_t maxLineBytes() const;
  /// Frees the storage of the line handed out last when it is long (over a million units), so
  /// that a reader done with a long line does not hold it while its record goes on; the line's
  /// text is gone then. A short line keeps its storage for the next.
  void ReleaseLongLine();
  /// Moves text (length units inside the line handed out last) into out when that line is long
  /// (as for ReleaseLongLine), without ever holding the line and a whole copy of it at once; the
  /// line's text is gone then. Answers false, changing nothing, for a short line or text that is
  /// not the line's. A long line pushed back comes out again in its own storage, so that taking it,
  /// pushing it back and taking it again copies nothing.
  bool TakeLongText(const wchar* text, std::size_t length, WString& out);
  /// Text (length units) as a string of its own: taken over as by TakeLongText, else copied.
  WString KeepText(const wchar* text, std::size_t length);
  /// The first bytes of the current stream (file or zip member) as read, before any decoding:
  /// at most 8, fewer for a shorter stream; empty before the stream's first line is asked for.
  std::string_view StreamHead() const;
  /// Lines read from the current stream (file or zip member) so far, pushed-back lines not
  /// counted again; -1 after a seek into the middle of the stream.
  long long LinesRead() const;
  /// Takes linesBefore as the lines of the stream before the current position, for a caller that
  /// counted them itself after a Seek into the middle of the stream (messages then name lines).
  void CountLinesFrom(long long linesBefore);
  /// Bytes read from the source per block (at least 1). The default suits large files; tests use
  /// small blocks to put characters at block edges. Takes effect at the next Attach or Seek.
  void setBlockSize(std::size_t bytes);
  static void setDefaultBlockSize(std::size_t bytes);
  static std::size_t defaultBlockSize();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace quorl
