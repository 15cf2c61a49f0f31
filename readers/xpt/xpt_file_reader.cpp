#include "xpt_file_reader.h"

#include <algorithm>
#include <utility>

#include "xpt_error.h"
#include "xpt_header.h"
#include "xpt_namestr.h"

namespace xpt {
namespace {

bool allBlank(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' '; });
}

}  // namespace

XptFileReader::XptFileReader(XptByteSource::ReadFunction read, std::string sourceName)
    : source_(std::move(read)), sourceName_(std::move(sourceName)) {}

XptFileReader::XptFileReader(std::istream& in, std::string sourceName)
    : source_(in), sourceName_(std::move(sourceName)) {}

void XptFileReader::fail(const std::string& what) const {
  throw XptError(sourceName_, haveMember_ ? member_.name : std::string(), std::string(), what);
}

void XptFileReader::readLibraryHeader() {
  if (started_) return;
  started_ = true;
  const std::string_view record = source_.peek(kRecordSize);
  const XptRecordKind kind = classifyRecord(record);
  if (kind == XptRecordKind::kVersion8) {
    fail("this is a version 8 transport file; only version 5 transport files can be read");
  }
  if (record.size() < kRecordSize || kind != XptRecordKind::kLibrary) {
    fail("not a SAS transport file: it does not start with a library header record");
  }
  source_.skip(kRecordSize);
}

bool XptFileReader::nextMember() {
  if (!started_) readLibraryHeader();
  if (inData_) skipToNextMember();
  haveMember_ = false;
  member_ = XptMember{};
  member_.index = membersRead_;
  decoder_.reset();
  cells_.clear();
  observation_.clear();
  observationCount_ = 0;

  bool begun = false;  // a member or NAMESTR header of this member was met
  for (;;) {
    const std::string_view record = source_.peek(kRecordSize);
    if (record.size() < kRecordSize) {
      source_.skip(record.size());
      break;
    }
    switch (classifyRecord(record)) {
      case XptRecordKind::kVersion8:
        fail("a version 8 header record; only version 5 transport files can be read");
      case XptRecordKind::kMember:
        if (begun) {  // the previous member ended without an OBS header
          member_.problem = "the member has no OBS header record before the next member";
          haveMember_ = true;
          ++membersRead_;
          return true;
        }
        begun = true;
        member_.namestrSize = namestrSize(record);
        source_.skip(kRecordSize);
        break;
      case XptRecordKind::kDescriptor: {
        begun = true;
        source_.skip(kRecordSize);
        // The two records after the descriptor header hold the data set name and label.
        std::string_view details = source_.peek(kRecordSize);
        if (details.size() == kRecordSize && classifyRecord(details) == XptRecordKind::kOther) {
          member_.name = memberNameOf(details);
          source_.skip(kRecordSize);
          details = source_.peek(kRecordSize);
          if (details.size() == kRecordSize && classifyRecord(details) == XptRecordKind::kOther) {
            member_.label = memberLabelOf(details);
            source_.skip(kRecordSize);
          }
        }
        break;
      }
      case XptRecordKind::kNamestr: {
        begun = true;
        const std::string header(record);
        source_.skip(kRecordSize);
        readDescriptions(header);
        break;
      }
      case XptRecordKind::kObs:
        source_.skip(kRecordSize);
        member_.observationsFollow = true;
        finishMember();
        return true;
      case XptRecordKind::kLibrary:
      case XptRecordKind::kOther:
        source_.skip(kRecordSize);
        break;
    }
  }
  if (!begun) return false;
  finishMember();
  return true;
}

void XptFileReader::readDescriptions(std::string_view namestrHeader) {
  haveMember_ = true;  // so that messages name the member
  const std::optional<int> count = namestrCount(namestrHeader);
  if (!count) fail("the NAMESTR header record holds no variable count in bytes 54 to 57");
  haveMember_ = false;
  member_.declaredVariableCount = *count;
  member_.variables.clear();
  member_.variables.reserve(static_cast<std::size_t>(*count));
  for (int i = 0; i < *count; ++i) {
    XptVariable variable;
    if (!readNamestr(source_, variable, member_.namestrSize)) {
      member_.descriptionsComplete = false;
      return;
    }
    member_.variables.push_back(std::move(variable));
  }
  // The descriptions are padded to the 80-byte grid.
  const std::size_t used = static_cast<std::size_t>(*count) * member_.namestrSize % kRecordSize;
  if (used != 0) source_.skip(kRecordSize - used);
}

void XptFileReader::finishMember() {
  haveMember_ = true;
  ++membersRead_;
  member_.observationLength = XptObservationDecoder::observationLength(member_.variables);
  inData_ = member_.observationsFollow;
  if (!member_.descriptionsComplete) {
    member_.problem = "the file ends inside the variable descriptions (" +
                      std::to_string(member_.variables.size()) + " of " +
                      std::to_string(member_.declaredVariableCount) +
                      " read), so its observations cannot be decoded";
  } else if (!member_.observationsFollow) {
    member_.problem = "the file ends before the OBS header record";
  } else if (auto problem =
                 XptObservationDecoder::findLayoutProblem(member_.variables, member_.observationLength)) {
    member_.problem = std::move(problem->what);
    member_.problemVariable = std::move(problem->variable);
  } else {
    decoder_.emplace(member_.variables);
  }
}

void XptFileReader::skipToNextMember() {
  // Member headers sit on the 80-byte grid: look at each record boundary from here on.
  const std::size_t misalignment = static_cast<std::size_t>(source_.offset() % kRecordSize);
  if (misalignment != 0) source_.skip(kRecordSize - misalignment);
  for (;;) {
    const std::string_view record = source_.peek(kRecordSize);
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
  source_.restartAt(offset);
  observationCount_ += decoded;
}

bool XptFileReader::decodesObservationAt(std::string_view ahead, std::size_t gap, std::size_t length) {
  if (ahead.size() >= gap + kRecordSize && startsWithMemberHeader(ahead.substr(gap)) &&
      (gap < length || allBlank(ahead.substr(0, gap)))) {
    return false;
  }
  return !((ahead.size() < kRecordSize && allBlank(ahead)) || ahead.size() < length);
}

bool XptFileReader::nextObservation() {
  if (!haveMember_) return false;
  if (!member_.problem.empty()) {
    throw XptError(sourceName_, member_.name, member_.problemVariable, member_.problem);
  }
  if (!inData_) return false;
  const std::size_t length = member_.observationLength;
  if (length == 0) {
    skipToNextMember();
    return false;
  }

  const std::size_t gap =
      static_cast<std::size_t>((kRecordSize - source_.offset() % kRecordSize) % kRecordSize);
  const std::size_t wanted = std::max(length, gap + kRecordSize);
  const std::string_view ahead = source_.peek(wanted);

  // A member header on the next record boundary ends the member when only padding precedes it
  // or when this observation would run into it.
  if (ahead.size() >= gap + kRecordSize && startsWithMemberHeader(ahead.substr(gap)) &&
      (gap < length || allBlank(ahead.substr(0, gap)))) {
    source_.skip(gap);
    inData_ = false;
    return false;
  }
  // Less than one record left, all blanks: the padding of the last record, which ends the data.
  // Fewer bytes than an observation that are not such padding, or a file that does not end on
  // the 80-byte grid, mean the file was cut short: the observations before stay produced.
  const bool padding = ahead.size() < kRecordSize && allBlank(ahead);
  if (padding || ahead.size() < length) {
    const std::uint64_t fileLength = source_.offset() + ahead.size();
    const std::size_t rest = ahead.size();
    source_.skip(rest);
    inData_ = false;
    if (!padding) {
      fail("the file is truncated: it ends inside an observation (" + std::to_string(rest) + " of " +
           std::to_string(length) + " bytes, after " + std::to_string(observationCount_) + " observations)");
    }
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
  ++observationCount_;
  return true;
}

}  // namespace xpt
