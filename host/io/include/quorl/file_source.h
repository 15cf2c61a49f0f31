#pragma once
// A source file opened for reading: a plain file, a gzip-compressed file (read decompressed) or a
// zip archive (read member by member). Formats are recognised by content, not by name.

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
  bool Open(const WString& path, int mode = 1, int encoding = vcFileInterface::kDetect, bool flag = true);
  void Close();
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
