#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xpt_byte_source.h"
#include "xpt_cell.h"
#include "xpt_header.h"
#include "xpt_header_details.h"
#include "xpt_member.h"
#include "xpt_observation_decoder.h"

namespace xpt {

/// Reads one SAS transport file (version 5, or the layout of versions 8 and 9) from a byte
/// stream, member by member:
///
///   XptFileReader reader(stream, "name used in messages");
///   while (reader.nextMember()) {
///     use reader.member() (name, variables);
///     while (reader.nextObservation()) use reader.cells();
///   }
///
/// The end of a member's observations is found at the next member header (on the 80-byte grid,
/// preceded only by blank padding or overlapping the observation that would start there), at an
/// observation cut short by the end of the file, or at a rest of the file shorter than one
/// 80-byte record that holds only blanks (the padding of the last record). All-blank
/// observations anywhere else are real observations. A file cut inside an observation, or whose
/// length is not a whole number of 80-byte records, is truncated: nextObservation() throws once
/// the observations before the cut are produced.
class XptFileReader {
 public:
  XptFileReader(XptByteSource::ReadFunction read, std::string sourceName);
  /// Reads from the stream, which must outlive the reader.
  XptFileReader(std::istream& in, std::string sourceName);

  /// Reads the header records of the next member, up to and including its OBS header; skips
  /// what is left of the current member first. Answers false when the file holds no further
  /// member. The header records must come in the format's order, each with its fixed text, and
  /// agree with the descriptions: throws XptError naming the record or field for a file that does
  /// not start with a library header record, a header record that is wrong or cut short, a
  /// variable count that is not a number or disagrees with the descriptions that follow, and
  /// label records that name no variable. Faults of single descriptions (see
  /// checkDescriptions) and a file that ends inside them are kept in member().problem.
  bool nextMember();

  /// Reads and checks the library header records at the start of the file, which the first
  /// nextMember() otherwise does; does nothing once done. Throws XptError as nextMember() does.
  void readLibraryHeader();

  /// 5, or 8 for a file in the layout of versions 8 and 9 (known once the library header is read).
  int version() const { return version_; }
  /// The library's detail records (writer and dates).
  const XptDetails& library() const { return library_; }
  /// The warnings found since the last call, each a whole message naming the file, the member and
  /// the variable where known: untidy fields that leave every value right.
  std::vector<std::string> takeWarnings() { return std::exchange(warnings_, {}); }

  /// The member of the last successful nextMember().
  const XptMember& member() const { return member_; }

  /// Decodes the next observation of the current member into cells(). Answers false at the end
  /// of the member's observations (always at once for a member without variables). Throws
  /// XptError naming the file, the member and the variable when the member's observations cannot
  /// be decoded (member().problem), before any of them is produced.
  bool nextObservation();

  /// The cells of the last observation, one per variable of member(), in order.
  const std::vector<XptCell>& cells() const { return cells_; }

  const std::string& sourceName() const { return sourceName_; }

  /// Where the next observation of the current member starts (bytes from the start of the
  /// stream), when nextObservation() would decode observations from here: the member's
  /// observations are decodable, of a length above 0, and not yet found to end. Nothing otherwise.
  std::optional<std::uint64_t> nextObservationOffset() const;
  /// The decoder of the current member's observations; null when they cannot be decoded.
  const XptObservationDecoder* decoder() const { return decoder_ ? &*decoder_ : nullptr; }
  /// Carries on with the current member's observations at `offset` after `decoded` more of them
  /// were decoded elsewhere: the read function has been moved to that offset of the stream.
  void resumeObservationsAt(std::uint64_t offset, std::uint64_t decoded);

  /// Whether nextObservation(), at an observation `gap` bytes before the next 80-byte boundary
  /// with `ahead` holding the next max(length, gap + 80) bytes (fewer only where the data ends),
  /// decodes an observation there rather than finding the member's observations ended (or cut
  /// short). Answers what nextObservation() does.
  static bool decodesObservationAt(std::string_view ahead, std::size_t gap, std::size_t length);

 private:
  void readDescriptions(std::string_view namestrHeader);
  void readLabels(XptRecordKind kind);
  void finishMember();
  void skipToNextMember();
  /// The header record of `kind` (in this file's version) that must come next, consumed; throws
  /// when the file ends or holds another record there.
  std::string takeHeader(XptRecordKind kind);
  /// The detail record after a header, consumed; throws when it is cut short or is a header.
  std::string takeDetailRecord(const char* what);
  /// Warns when the bytes after a header's key are not those the format states.
  void checkHeaderTail(std::string_view record, std::string_view tail, const char* what);
  void warn(const std::string& variable, const std::string& what);
  /// The member as messages name it: its name, or its place in the file while it has none.
  std::string memberInMessages() const;
  [[noreturn]] void fail(const std::string& what) const;

  XptByteSource source_;
  std::string sourceName_;
  bool started_ = false;
  int version_ = 5;
  XptDetails library_;
  std::vector<std::string> warnings_;
  bool inMember_ = false;  // reading a member's headers or data: messages name it
  bool haveMember_ = false;
  bool inData_ = false;  // positioned inside the observations of member_
  int membersRead_ = 0;
  XptMember member_;
  std::optional<XptObservationDecoder> decoder_;
  std::string observation_;
  std::vector<XptCell> cells_;
  std::uint64_t observationCount_ = 0;
};

}  // namespace xpt
