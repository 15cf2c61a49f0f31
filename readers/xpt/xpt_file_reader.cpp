/*
 * Walks a transport file forward, one 80-byte record at a time, and turns it into members and
 * decoded observations. nextMember() takes the header records in their fixed order, fills member_,
 * and lets finishMember() settle on either a problem text or a decoder. nextObservation() then
 * relies on that choice and on inData_, which stays true only while the source stands inside a
 * member's observations. Records are peeked at and checked before they are skipped, so messages
 * can state the byte offset. Faults in the record sequence throw at once, while faults in the
 * descriptions wait in member_.problem until observations are asked for.
 */
#include "xpt_file_reader.h"

#include <algorithm>
#include <utility>

#include "xpt_description_check.h"
#include "xpt_error.h"
#include "xpt_header.h"
#include "xpt_namestr.h"
#include "xpt_text.h"

namespace xpt {
namespace {

// True for an empty view as well, which nextObservation() relies on when the data ends exactly
// where an observation would start.
bool allBlank(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' '; });
}

// The bytes after the key of the library, descriptor and (version 5) OBS header records.
constexpr std::string_view kZeroTail = "000000000000000000000000000000  ";

// Big-endian, two's complement: bytes 01 2C give 300 and FF FE give -2. The casts to unsigned char
// keep a byte above 7F from being sign-extended into the high half.
std::int16_t int16At(std::string_view bytes, std::size_t at) {
  return static_cast<std::int16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                   static_cast<unsigned char>(bytes[at + 1]));
}

// A format as a label record states it ("DATETIME20.", "$CHAR100."): its name is the text
// without the width and decimals at its end (a format name never ends in a digit).
std::string formatNameOf(std::string_view description) {
  // Works from the end: "COMMA10.2" loses "2", then ".", then "10" and leaves "COMMA", while "8.2"
  // leaves an empty name, which readLabels() takes as no format stated.
  std::size_t end = description.size();
  while (end > 0 && description[end - 1] >= '0' && description[end - 1] <= '9') --end;
  if (end > 0 && description[end - 1] == '.') --end;
  while (end > 0 && description[end - 1] >= '0' && description[end - 1] <= '9') --end;
  return std::string(trimText(description.substr(0, end)));
}

}  // namespace

XptFileReader::XptFileReader(XptByteSource::ReadFunction read, std::string sourceName)
    : source_(std::move(read)), sourceName_(std::move(sourceName)) {}

XptFileReader::XptFileReader(std::istream& in, std::string sourceName)
    : source_(in), sourceName_(std::move(sourceName)) {}

std::string XptFileReader::memberInMessages() const {
  // Outside a member the name is empty, so composeMessage() leaves the member part out. Between
  // the member header and its detail records the place is used, "#1" for index 0.
  if (!inMember_) return {};
  return member_.name.empty() ? "#" + std::to_string(member_.index + 1) : member_.name;
}

void XptFileReader::fail(const std::string& what) const {
  throw XptError(sourceName_, memberInMessages(), std::string(), what);
}

void XptFileReader::warn(const std::string& variable, const std::string& what) {
  warnings_.push_back(composeMessage(sourceName_, memberInMessages(), variable, what));
}

void XptFileReader::checkHeaderTail(std::string_view record, std::string_view tail, const char* what) {
  // The key takes bytes 0 to 47, so the tail is the remaining 32 bytes. A difference is only a
  // warning, since the record was already recognised by its key.
  const std::string_view stored = record.substr(48, kRecordSize - 48);
  if (stored != tail) {
    warn({}, std::string("the ") + what + " header record holds '" + printable(stored, 32) +
                 "' in bytes 48 to 79 where the format states '" + std::string(tail) + "'");
  }
}

std::string XptFileReader::takeHeader(XptRecordKind kind) {
  // Callers name the version 5 kind, and this maps it to the kind that version_ calls for, so
  // version_ must be set before the first call.
  const XptRecordKind want = headerOfVersion(kind, version_);
  const std::string key = headerKey(want);
  // The record's name sits in bytes 20 to 27 of the key, padded with blanks, and is cut at the
  // first blank for use in messages.
  const std::string_view name = std::string_view(key).substr(20, 8);
  const std::string what = std::string(name.substr(0, name.find(' '))) + " header record";
  const std::uint64_t at = source_.offset();
  const std::string_view record = source_.peek(kRecordSize);
  if (record.size() < kRecordSize) {
    fail("the file ends " + std::string(record.empty() ? "before" : "inside") + " the " + what + " (" +
         std::to_string(record.size()) + " of 80 bytes at byte " + std::to_string(at) + ")");
  }
  if (classifyRecord(record) != want) {
    fail("the " + what + " expected at byte " + std::to_string(at) + " is '" +
         printable(record.substr(0, 48)) + "'");
  }
  // Copied before the skip, so the caller can keep the record while it peeks further.
  std::string out(record);
  source_.skip(kRecordSize);
  return out;
}

std::string XptFileReader::takeDetailRecord(const char* what) {
  const std::uint64_t at = source_.offset();
  const std::string_view record = source_.peek(kRecordSize);
  if (record.size() < kRecordSize) {
    fail(std::string("the file ends inside ") + what + " (" + std::to_string(record.size()) +
         " of 80 bytes at byte " + std::to_string(at) + ")");
  }
  // Without this test a missing detail record would let the following header be parsed as names
  // and dates, and the fault would surface later at the wrong record.
  if (startsLikeHeader(record)) {
    fail(std::string(what) + " is missing: a header record '" + printable(record.substr(0, 48)) +
         "' is at byte " + std::to_string(at));
  }
  std::string out(record);
  source_.skip(kRecordSize);
  return out;
}

void XptFileReader::readLibraryHeader() {
  if (started_) return;
  // Set here so that the header is consumed once, whether the caller asks for it directly or
  // leaves it to nextMember().
  started_ = true;
  const std::string_view start = source_.peek(kRecordSize);
  const XptRecordKind kind = classifyRecord(start);
  if (kind != XptRecordKind::kLibrary && kind != XptRecordKind::kLibraryV8) {
    fail("not a SAS transport file: it does not start with a library header record");
  }
  version_ = kind == XptRecordKind::kLibraryV8 ? 8 : 5;
  // All three records are checked for length before any is consumed, so a short file gets one
  // message with its total size.
  const std::string_view header = source_.peek(3 * kRecordSize);
  if (header.size() < 3 * kRecordSize) {
    fail("the file ends inside the library header (" + std::to_string(header.size()) + " of 240 bytes)");
  }
  const std::string first(header.substr(0, kRecordSize));
  checkHeaderTail(first, kZeroTail, "library");
  source_.skip(kRecordSize);
  const std::string details = takeDetailRecord("the library's first detail record");
  const std::string dates = takeDetailRecord("the library's second detail record");
  std::vector<std::string> found;
  library_ = parseLibraryDetails(details, dates, found);
  for (const std::string& what : found) warn({}, what);
}

bool XptFileReader::nextMember() {
  if (!started_) readLibraryHeader();
  // Must come before the state below is reset, since it is inData_ that tells whether observations
  // of the old member are still unread.
  if (inData_) skipToNextMember();
  haveMember_ = false;
  inMember_ = false;
  member_ = XptMember{};
  // membersRead_ is raised only in finishMember(), so the index counts from 0.
  member_.index = membersRead_;
  member_.version = version_;
  decoder_.reset();
  cells_.clear();
  observation_.clear();
  observationCount_ = 0;

  // The file may end here, between members. From the next line on, messages name the member, and a
  // cut or foreign record is an error.
  if (source_.peek(kRecordSize).empty()) return false;
  inMember_ = true;
  const std::string memberHeader = takeHeader(XptRecordKind::kMember);
  const std::optional<std::size_t> size = namestrSize(memberHeader);
  if (!size) {
    fail("the member header record's description size '" + printable(memberHeader.substr(74, 4)) +
         "' in bytes 74 to 77 is neither 0140 nor 0136");
  }
  member_.namestrSize = *size;
  checkHeaderTail(memberHeader,
                  std::string("00000000000000000160000000") + (*size == 140 ? "0140" : "0136") + "  ",
                  "member");
  checkHeaderTail(takeHeader(XptRecordKind::kDescriptor), kZeroTail, "descriptor");
  const std::string details = takeDetailRecord("the member's first detail record");
  const std::string dates = takeDetailRecord("the member's second detail record");
  std::vector<std::string> found;
  member_.details = parseMemberDetails(details, dates, version_, found);
  member_.name = member_.details.name;
  member_.label = member_.details.label;
  for (const std::string& what : found) warn({}, what);

  const std::string namestrHeader = takeHeader(XptRecordKind::kNamestr);
  readDescriptions(namestrHeader);
  // When the file ended inside the descriptions there is nothing further to read, and
  // finishMember() records the problem.
  if (member_.descriptionsComplete) {
    const std::string_view next = source_.peek(kRecordSize);
    const XptRecordKind kind = classifyRecord(next);
    if (version_ >= 8 && (kind == XptRecordKind::kLabelV8 || kind == XptRecordKind::kLabelV9))
      readLabels(kind);
    const std::string_view obs = source_.peek(kRecordSize);
    // A full record that is not a header means that more descriptions follow than were declared.
    // The opposite case, a count that is too high, is caught in readDescriptions().
    if (obs.size() == kRecordSize && !startsLikeHeader(obs) && member_.declaredVariableCount >= 0) {
      fail("the NAMESTR header record's variable count " + std::to_string(member_.declaredVariableCount) +
           " is fewer than the descriptions that follow: no OBS header record after " +
           std::to_string(member_.declaredVariableCount) + " descriptions");
    }
    // A file that ends exactly here does not throw: observationsFollow stays unset and
    // finishMember() turns that into a problem, so the variables can still be looked at.
    if (!obs.empty()) {
      const std::string obsHeader = takeHeader(XptRecordKind::kObs);
      if (version_ < 8) checkHeaderTail(obsHeader, kZeroTail, "OBS");
      member_.observationsFollow = true;
    }
  }
  finishMember();
  return true;
}

void XptFileReader::readDescriptions(std::string_view namestrHeader) {
  const std::optional<int> count = namestrCount(namestrHeader);
  if (!count) {
    fail("the NAMESTR header record's variable count '" + printable(namestrHeader.substr(54, 4)) +
         "' in bytes 54 to 57 is not a number");
  }
  std::string countText = std::to_string(*count);
  // Pads the count to the four digits of the field, so 12 becomes "0012" and the tail comes to 32
  // bytes.
  countText.insert(0, countText.size() < 4 ? 4 - countText.size() : 0, '0');
  checkHeaderTail(namestrHeader, "000000" + countText + "00000000000000000000  ", "NAMESTR");
  member_.declaredVariableCount = *count;
  member_.variables.clear();
  member_.variables.reserve(static_cast<std::size_t>(*count));
  for (int i = 0; i < *count; ++i) {
    // A header record on the 80-byte grid where this description would be: the count is too high.
    const std::string_view bytes = source_.peek(member_.namestrSize + kRecordSize);
    // Descriptions of 140 or 136 bytes drift against the 80-byte grid, so the loop visits each
    // boundary inside this one. With the second 140-byte description the offset is 60 past a
    // boundary, and bytes 20 and 100 are tested. The extra record in the peek keeps the 48 bytes
    // compared within reach.
    for (std::size_t at = (kRecordSize - source_.offset() % kRecordSize) % kRecordSize;
         at < member_.namestrSize && at < bytes.size(); at += kRecordSize) {
      if (startsLikeHeader(bytes.substr(at, 48))) {
        fail("the NAMESTR header record's variable count " + std::to_string(*count) + " is more than the " +
             std::to_string(i) + " descriptions before the header record '" +
             printable(bytes.substr(at, 48)) + "'");
      }
    }
    XptVariable variable;
    if (!readNamestr(source_, variable, member_.namestrSize, version_)) {
      member_.descriptionsComplete = false;
      return;
    }
    member_.variables.push_back(std::move(variable));
  }
  // The descriptions are padded to the 80-byte grid.
  const std::size_t used = static_cast<std::size_t>(*count) * member_.namestrSize % kRecordSize;
  // Three descriptions of 140 bytes take 420 bytes, 20 past a boundary, so 60 bytes of padding are
  // skipped.
  if (used != 0) source_.skip(kRecordSize - used);
}

void XptFileReader::readLabels(XptRecordKind kind) {
  const bool withFormats = kind == XptRecordKind::kLabelV9;
  const char* name = withFormats ? "LABELV9" : "LABELV8";
  const std::string_view header = source_.peek(kRecordSize);
  const std::optional<int> count = labelCount(header);
  if (!count) {
    fail(std::string("the ") + name + " header record's label count '" + printable(header.substr(48), 32) +
         "' is not a number");
  }
  source_.skip(kRecordSize);
  // An entry starts with two-byte numbers: the variable number and the lengths of name and label,
  // then in LABELV9 also those of format and informat. The texts follow in the same order.
  const std::size_t fixed = withFormats ? 10 : 6;
  std::vector<bool> labelled(member_.variables.size(), false);
  for (int k = 0; k < *count; ++k) {
    const std::string where = std::string("the ") + name + " record's entry " + std::to_string(k + 1) +
                              " of " + std::to_string(*count);
    const std::string_view head = source_.peek(fixed);
    if (head.size() < fixed) fail("the file ends inside " + where);
    std::int16_t sizes[4] = {int16At(head, 2), int16At(head, 4), 0, 0};
    if (withFormats) {
      sizes[2] = int16At(head, 6);
      sizes[3] = int16At(head, 8);
    }
    const std::int16_t number = int16At(head, 0);
    std::size_t total = fixed;
    for (const std::int16_t size : sizes) {
      // Must be refused before the conversion below, which would turn a negative length into a
      // huge unsigned one.
      if (size < 0) fail(where + " states a negative text length " + std::to_string(size));
      total += static_cast<std::size_t>(size);
    }
    const std::string_view entry = source_.peek(total);
    if (entry.size() < total) fail("the file ends inside " + where);
    // Looked up by number and not by position, because the numbering of the variables may start at
    // 0 or at 1.
    auto variable = std::find_if(member_.variables.begin(), member_.variables.end(),
                                 [&](const XptVariable& v) { return v.number == number; });
    if (variable == member_.variables.end()) {
      fail(where + " names variable number " + std::to_string(number) + ", which no description has");
    }
    std::size_t at = fixed;
    const auto text = [&](std::size_t size) {
      const std::string_view bytes = entry.substr(at, size);
      at += size;
      return bytes;
    };
    // Each call of text() moves `at` forward, so the calls must stay in the order of the stored
    // texts.
    const std::string longName(trimText(text(static_cast<std::size_t>(sizes[0]))));
    const std::string longLabel(trimText(text(static_cast<std::size_t>(sizes[1]))));
    // An empty name, format or informat keeps what the description gave, whereas the label is
    // replaced even by an empty one.
    if (!longName.empty()) variable->name = longName;
    variable->label = longLabel;
    labelled[static_cast<std::size_t>(variable - member_.variables.begin())] = true;
    if (withFormats) {
      const std::string format = formatNameOf(text(static_cast<std::size_t>(sizes[2])));
      const std::string informat(trimText(text(static_cast<std::size_t>(sizes[3]))));
      if (!format.empty()) {
        variable->format = format;
        // Derived from the format, so it has to be renewed whenever the format is replaced.
        variable->dateTime = findDateTimePattern(format);
      }
      if (!informat.empty()) variable->informat = informat;
    }
    source_.skip(total);
  }
  const std::size_t misalignment = static_cast<std::size_t>(source_.offset() % kRecordSize);
  if (misalignment != 0) source_.skip(kRecordSize - misalignment);
  for (std::size_t i = 0; i < member_.variables.size(); ++i) {
    const XptVariable& variable = member_.variables[i];
    if (!labelled[i] && variable.labelLength > 40) {
      warn(variableInMessages(i, variable.name),
           "the label's length " + std::to_string(variable.labelLength) + " is above 40 but no " + name +
               " entry holds it: its first 40 bytes are kept");
    }
  }
}

void XptFileReader::finishMember() {
  haveMember_ = true;
  ++membersRead_;
  // Computed for faulty members too, so a length above 0 does not mean that the observations can
  // be decoded.
  member_.observationLength = XptObservationDecoder::observationLength(member_.variables);
  inData_ = member_.observationsFollow;
  if (!member_.descriptionsComplete) {
    member_.problem = "the file ends inside the variable descriptions (" +
                      std::to_string(member_.variables.size()) + " of " +
                      std::to_string(member_.declaredVariableCount) +
                      " read), so its observations cannot be decoded";
    return;
  }
  if (!member_.observationsFollow) {
    member_.problem = "the file ends before the OBS header record";
    return;
  }
  // The causes are tried in order and the first one is kept. Warnings are passed on even when a
  // fault is found as well.
  std::vector<XptVariableNotice> warnings;
  const std::optional<XptVariableNotice> fault = checkDescriptions(member_.variables, version_, warnings);
  for (const XptVariableNotice& warning : warnings) warn(warning.variable, warning.what);
  if (fault) {
    member_.problem = fault->what;
    member_.problemVariable = fault->variable;
  } else if (auto problem =
                 XptObservationDecoder::findLayoutProblem(member_.variables, member_.observationLength)) {
    member_.problem = std::move(problem->what);
    member_.problemVariable = std::move(problem->variable);
  } else {
    // The only place where a decoder is made: a member has either a problem or a decoder, and
    // nextObservation() uses the decoder without a further test.
    decoder_.emplace(member_.variables);
  }
}

void XptFileReader::skipToNextMember() {
  // Member headers sit on the 80-byte grid: look at each record boundary from here on.
  const std::size_t misalignment = static_cast<std::size_t>(source_.offset() % kRecordSize);
  if (misalignment != 0) source_.skip(kRecordSize - misalignment);
  for (;;) {
    const std::string_view record = source_.peek(kRecordSize);
    // The header found is left unread for takeHeader(). A last piece shorter than a record is
    // skipped, so that nextMember() then finds the end of the file.
    if (record.empty() || (record.size() == kRecordSize && startsWithMemberHeader(record))) break;
    source_.skip(record.size());
  }
  inData_ = false;
}

std::optional<std::uint64_t> XptFileReader::nextObservationOffset() const {
  if (!haveMember_ || !member_.problem.empty() || !inData_ || !decoder_ || member_.observationLength == 0) {
    return std::nullopt;
  }
  return source_.offset();
}

void XptFileReader::resumeObservationsAt(std::uint64_t offset, std::uint64_t decoded) {
  // The offset must count from the start of the stream, because the distance to the next 80-byte
  // boundary is worked out from it. The count is carried on for the messages about a cut file.
  source_.restartAt(offset);
  observationCount_ += decoded;
}

bool XptFileReader::decodesObservationAt(std::string_view ahead, std::size_t gap, std::size_t length) {
  // These conditions repeat the end tests of nextObservation() without moving the source, so the
  // two must be changed together.
  if (ahead.size() > gap && (gap < length || allBlank(ahead.substr(0, gap))) &&
      nearMemberHeader(ahead.substr(gap, std::min<std::size_t>(ahead.size() - gap, 48)))) {
    return false;  // a member header, whole or damaged: nextObservation() decides
  }
  // With a length of 8, a rest of 24 blanks is padding and gives false, but 24 bytes with any
  // other character hold an observation and give true.
  return !((ahead.size() < kRecordSize && allBlank(ahead)) || ahead.size() < length);
}

bool XptFileReader::nextObservation() {
  if (!haveMember_) return false;
  // Thrown again on every call, since nothing here changes the problem.
  if (!member_.problem.empty()) {
    throw XptError(sourceName_, memberInMessages(), member_.problemVariable, member_.problem);
  }
  if (!inData_) return false;
  const std::size_t length = member_.observationLength;
  if (length == 0) {
    skipToNextMember();
    return false;
  }

  // At offset 1000 the gap is 40. The outer remainder turns 80 into 0 when the offset is already
  // on a boundary.
  const std::size_t gap =
      static_cast<std::size_t>((kRecordSize - source_.offset() % kRecordSize) % kRecordSize);
  // Enough for both the observation and a whole header at the boundary: with length 24 and gap 40
  // this is 120 bytes.
  const std::size_t wanted = std::max(length, gap + kRecordSize);
  const std::string_view ahead = source_.peek(wanted);

  // A member header on the next record boundary ends the member when only padding precedes it
  // or when this observation would run into it.
  const bool headerPlace = ahead.size() > gap && (gap < length || allBlank(ahead.substr(0, gap)));
  // With length 24 and gap 40, a header counts only after 40 blanks, as there may be observations
  // before it. With length 100 it lies inside this observation and counts whatever precedes it.
  if (headerPlace && ahead.size() >= gap + kRecordSize && startsWithMemberHeader(ahead.substr(gap))) {
    source_.skip(gap);
    inData_ = false;
    return false;
  }
  // There, a damaged or cut member header would be read as observations.
  if (headerPlace && nearMemberHeader(ahead.substr(gap, std::min<std::size_t>(ahead.size() - gap, 48)))) {
    const std::uint64_t at = source_.offset() + gap;
    source_.skip(ahead.size());
    // Cleared before the throw, so a later call answers false and does not report the same fault
    // again.
    inData_ = false;
    fail(std::string(ahead.size() < gap + kRecordSize
                         ? "the file ends inside the member header record at byte "
                         : "the member header record at byte ") +
         std::to_string(at) + (ahead.size() < gap + kRecordSize ? "" : " is damaged") + ": '" +
         printable(ahead.substr(gap, 48)) + "' (after " + std::to_string(observationCount_) +
         " observations)");
  }
  // Less than one record left, all blanks: the padding of the last record, which ends the data.
  // Fewer bytes than an observation that are not such padding, or a file that does not end on
  // the 80-byte grid, mean the file was cut short: the observations before stay produced.
  const bool padding = ahead.size() < kRecordSize && allBlank(ahead);
  // With length 200, a rest of 120 bytes is a cut observation even when all blank, because padding
  // is shorter than one record.
  if (padding || ahead.size() < length) {
    // Taken before the skip, which moves the offset and would make the rest count twice.
    const std::uint64_t fileLength = source_.offset() + ahead.size();
    const std::size_t rest = ahead.size();
    source_.skip(rest);
    inData_ = false;
    if (!padding) {
      fail("the file is truncated: it ends inside an observation (" + std::to_string(rest) + " of " +
           std::to_string(length) + " bytes, after " + std::to_string(observationCount_) + " observations)");
    }
    // Blanks that end at byte 1040 close 13 whole records, but the same blanks ending at byte 1000
    // show that the file was cut inside its padding.
    if (fileLength % kRecordSize != 0) {
      fail("the file is truncated: its length (" + std::to_string(fileLength) +
           " bytes) is not a whole number of 80-byte records (after " + std::to_string(observationCount_) +
           " observations)");
    }
    return false;
  }
  observation_.assign(ahead.data(), length);
  source_.skip(length);
  decoder_->decode(observation_, cells_);
  // Raised only after the decoding, so messages count just the observations that were produced.
  ++observationCount_;
  return true;
}

}  // namespace xpt
