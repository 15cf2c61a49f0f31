#pragma once
// A source file opened for reading: a plain file, a gzip-compressed file (read decompressed, every
// member of it, each checked by its CRC and length) or a zip archive (read member by member, each
// checked by its CRC). Formats are recognised by content, not by name. A gzip stream that ends
// inside a member and a damaged zip member are errors naming the file (and member).

#include <cstddef>
#include <memory>
#include <string>

#include "quorl/base_string.h"

namespace quorl {

/// The path separator text.
inline constexpr char16_t PATHSEP[] = u"/";

struct vcFileInterface {
  enum Encoding : int { kBinary = 0, kAscii = 1, kDetect = 2 };
};

class vcFile {
 public:
  vcFile();
  vcFile(const vcFile&) = delete;
  vcFile& operator=(const vcFile&) = delete;
  ~vcFile();

  /// Opens a source. Throws a quorl::Exception naming the path when it is missing, unreadable
  /// or a corrupt archive. mode and flag are accepted for the callers' sake; encoding tells
  /// the line reader how to decode (kDetect: by byte-order mark).
  /// The path "-" is standard input (its format told by content too; a zip archive arriving
  /// through a pipe is first copied to an unnamed temporary file).
  bool Open(const WString& path, int mode = 1, int encoding = vcFileInterface::kDetect, bool flag = true);
  /// Lets the source go. The zip member being read is first read to its end, so that damaged
  /// data fail by the member's CRC however much of it was read; that failure is thrown.
  void Close();
  /// Lets the source go without reading further (after a failure).
  void Abandon();
  bool isOpen() const;
  const WString& path() const;
  /// The encoding value given to Open.
  int encoding() const;

  /// Reads up to count raw bytes of the current stream (the current zip member, the
  /// decompressed gzip data, or the file); answers the number read, 0 at the end.
  std::size_t read(void* buffer, std::size_t count);
  /// No byte left in the current stream (for a zip archive: the current member).
  bool endOfData();
  /// No byte left in the whole source (every zip member used up).
  bool atEnd();

  bool isZipArchive() const;
  /// An uncompressed regular file: its stream is the file's bytes and its size is known.
  bool isPlainRegularFile() const;
  /// The descriptor of an uncompressed regular file, for reading it at offsets (pread) from other
  /// threads while it stays open; -1 for any other source.
  int plainFileDescriptor() const;
  /// Moves to the next zip member; false when there is none.
  bool nextZipMember();
  /// Index and name of the current zip member (-1 and empty outside archives).
  long long zipMemberIndex() const;
  /// Number of members holding data (directory entries are left out); 0 outside archives.
  long long zipMemberCount() const;
  const std::string& zipMemberName() const;
  /// The name of a member by index, without opening it (empty outside archives).
  std::string zipMemberNameAt(long long index) const;
  /// Bytes read so far from the current stream, and its size when known (-1 if not).
  long long streamPosition() const;
  long long streamSize() const;
  /// Positions the current stream at a byte offset; false when the stream cannot seek there.
  bool seekStream(long long offset);
  /// Positions the source at a zip member by index; false when there is none.
  bool seekZipMember(long long index);

  /// Size in bytes of a file; -1 when it cannot be measured.
  static long long GetFileSize(const WString& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorl
