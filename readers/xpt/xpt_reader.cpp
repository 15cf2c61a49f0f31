/*
 * Reads transport files member by member and hands out one record per observation or per variable
 * description. onProcess drives it: its first call for a file reads the library header and the
 * first member's headers, and later calls take records until nextMember finds no further member.
 * Observations come from worker threads while a read-ahead runs and from the serial file reader
 * otherwise; finishReadAhead passes the position from one to the other. The same loop serves
 * describeSchema, which collects tables in place of records, and byte ranges, which
 * reachObservations checks and applies at the first member.
 */
#include "readers/xpt/xpt_reader.h"

#include <algorithm>
#include <utility>

#include "quorl/constants.h"
#include "quorl/exception.h"
#include "quorl/util.h"
#include "quorl/warning.h"
#include "quorl/worker_threads.h"
#include "readers/xpt/xpt_observation_spans.h"
#include "xpt_error.h"
#include "xpt_text.h"

using namespace quorl;

KEX_COMPONENT_STATICS(CXPTReader)

namespace {

// Failures of the decoding layer reach the host as its own exceptions; the layer's message
// already names the file and, where known, the member and the variable.
template <class F>
decltype(auto) hostErrors(F&& body) {
  try {
    return std::forward<F>(body)();
  } catch (const xpt::XptError& error) {
    // The message is passed as an argument and not as the format, so a percent sign in a file or
    // variable name is not taken for a placeholder.
    throw Exception(u"%s", error.what());
  }
}

}  // namespace

CXPTReader::CXPTReader() : Component(true) {}

CXPTReader::~CXPTReader() = default;

ComponentState CXPTReader::onInitialize(iContext* ctx) {
  return wrap(KVR_FunctionNameOnInitialize, [&] {
    setBinarySource(true);
    readAhead_.reset();
    file_.reset();
    // Without a context there are no workers, and startReadAhead then leaves all observations to
    // the serial path.
    workers_ = ctx ? quorl::parallel::workersFor(ctx->getHostSettings().threads) : 0;
    strict_ = ctx && ctx->getHostSettings().strict;
    ComponentState state = CFileDataReader::onInitialize(ctx);
    if (state == kStateDone || state == kStateReaderStop) return state;
    // Returned to its defaults before the parameter is looked up, so a run without the parameter
    // does not inherit the choice of an earlier run.
    whatToRead_ = kex::XptWhatToRead{};
    iPropertyCollection* params = ctx ? ctx->getParameters() : nullptr;
    if (iProperty* p = quorl::util::findParameter(params, kex::kWhatToReadParameter); p && p->getValue())
      whatToRead_ = kex::parseWhatToRead(p->getValue()->getString());
    return state;
  });
}

bool CXPTReader::OpenSource(const WString& path) {
  readAhead_.reset();  // it reads the file being replaced
  const bool opened = CFileDataReader::OpenSource(path);
  // Runs even when opening failed: the callback it installs answers 0 bytes for a source that is
  // not open, and the flags of the file before are cleared in either case.
  startTransportFile();
  return opened;
}

void CXPTReader::startTransportFile() {
  vcFile& source = sourceFile();
  std::string name = toUtf8(currentSourcePath());
  if (source.isZipArchive()) name += toUtf8(WString(PATHSEP)) + source.zipMemberName();
  // The index is remembered twice: here for zipMemberChanged, and as a copy in the callback, which
  // answers 0 bytes, the end of the data, once the archive has moved to another member.
  fileZipMember_ = source.zipMemberIndex();
  readAhead_.reset();
  // The base moves on to the next zip member as soon as the current one's bytes are all taken;
  // bytes of another member never reach this file's reader.
  file_ = std::make_unique<xpt::XptFileReader>(
      [this, member = fileZipMember_](void* buffer, std::size_t count) -> std::size_t {
        vcFile& f = sourceFile();
        if (!f.isOpen() || f.zipMemberIndex() != member) return 0;
        return f.read(buffer, count);
      },
      std::move(name));
  headersRead_ = false;
  haveMember_ = false;
  sourceDone_ = false;
  variablePosition_ = 0;
}

void CXPTReader::CloseSource() {
  // The workers read through the source's descriptor, so they have to stop before the base closes
  // it.
  readAhead_.reset();
  CFileDataReader::CloseSource();
}

bool CXPTReader::SourceAtEOF() {
  if (!file_) return CFileDataReader::SourceAtEOF();
  // The file reader and the read-ahead may take bytes well before their records are handed out, so
  // the position in the source does not tell whether records remain; the flag set after the last
  // member does.
  return sourceDone_;
}

ComponentState CXPTReader::onProcess(iContext* ctx, iDataRecord* record) {
  return wrap(KVR_FunctionNameOnProcess, [&] {
    ComponentState state = CFileDataReader::onProcess(ctx, record);
    if (state == kStateDone || state == kStateReaderStop) return state;
    // The previous file or zip member is finished and the base has moved on within the archive, so
    // a new file reader is needed before anything else is read.
    if (sourceDone_ && zipMemberChanged()) startTransportFile();
    if (!file_) {
      noRecord(*record);
      return kStateDone;
    }
    // The call that reads the headers yields no record but asks to be called again. The records of
    // the first member start with the call after it.
    if (!headersRead_) {
      readHeaders();
      noRecord(*record);
      return kStateMore;
    }
    iPropertyCollection& props = *record->getProperties();
    if (whatToRead_.readObservations ? nextObservationRecord(props) : nextVariableRecord(props)) {
      record->setOutcome(1);
      return kStateMore;
    }
    // No record is left in this file or zip member. The answer is still kStateMore when the
    // archive has another member or a further source follows, and kStateDone otherwise.
    sourceDone_ = true;
    noRecord(*record);
    if (zipMemberChanged()) {
      // The base has already opened the next zip member; its headers come with the next call.
      startTransportFile();
      return kStateMore;
    }
    return moreSourcesFollow() ? kStateMore : kStateDone;
  });
}

void CXPTReader::readHeaders() {
  // Set before reading, so that a call after a failure does not try to read the library header a
  // second time.
  headersRead_ = true;
  hostErrors([&] { file_->readLibraryHeader(); });
  reportWarnings();
  nextMember();
}

bool CXPTReader::nextMember() {
  haveMember_ = wrap(u"readNamestr", [&] {
    const bool member = hostErrors([&] { return file_->nextMember(); });
    reportWarnings();
    return member;
  });
  variablePosition_ = 0;
  readAhead_.reset();
  // While a schema is collected, writer_ is not given the member, so nothing may be written
  // through it; nextVariableRecord keeps to this by returning before writeVariable.
  if (haveMember_ && describing_) {
    describeMember();
  } else if (haveMember_) {
    writer_.startMember(file_->member());
    // Ranges apply to the first member, and a range start may move the file reader, so this comes
    // before any observation is read. With a range set there is no read-ahead, because that would
    // run on to the end of the file and not stop at rangeEnd_.
    if (file_->member().index == 0) reachObservations();
    if (whatToRead_.readObservations && !rangeSet_) startReadAhead();
  } else {
    sourceDone_ = true;
  }
  return haveMember_;
}

void CXPTReader::reportWarnings() {
  quorl::HostSettings settings;
  settings.strict = strict_;
  for (const std::string& message : file_->takeWarnings()) quorl::warn(settings, message);
}

void CXPTReader::startReadAhead() {
  if (workers_ < kex::XptObservationReadAhead::kFewestWorkers) return;
  const int workers = std::min(workers_, kex::XptObservationReadAhead::kMostWorkers);
  vcFile& source = sourceFile();
  const int fd = source.plainFileDescriptor();
  const xpt::XptObservationDecoder* decoder = file_->decoder();
  const std::optional<std::uint64_t> begin = file_->nextObservationOffset();
  // The workers need a plain file they can read by offset, and a decoder with a known place for
  // the first observation. Where one of these is lacking, the serial path reads the member.
  if (fd < 0 || source.isZipArchive() || !decoder || !begin) return;
  const long long size = source.streamSize();
  const kex::XptObservationReadAhead::Tuning& tuning = kex::XptObservationReadAhead::tuning();
  // The rest of the file has to reach the smallest range: with observations from byte 2000 and the
  // usual 4 MiB, the file needs at least 4196304 bytes. The size counts any later members too; the
  // read-ahead stops by itself at the next member's header.
  if (size < 0 || static_cast<std::uint64_t>(size) < *begin + tuning.smallestRange) return;
  std::size_t textBytes = 0;
  for (const xpt::XptVariable& variable : decoder->variables())
    if (variable.isCharacter()) textBytes += static_cast<std::size_t>(variable.length);
  const std::size_t perChunk =
      tuning.observationsPerChunk
          ? tuning.observationsPerChunk
          : kex::XptObservationReadAhead::observationsPerChunk(decoder->observationLength(), textBytes,
                                                               decoder->variables().size(), workers);
  if (perChunk == 0) return;
  try {
    readAhead_ = std::make_unique<kex::XptObservationReadAhead>(
        fd, currentSourcePath(), *decoder, *begin, static_cast<std::uint64_t>(size), perChunk, workers);
    ++kex::XptObservationReadAhead::started();
  } catch (const std::bad_alloc&) {
    readAhead_.reset();  // no memory to read ahead: the serial path reads on
  }
}

void CXPTReader::finishReadAhead() {
  // Both numbers have to be taken before the reset, which destroys the object that holds them. The
  // source is then moved to the offset and the file reader told of it together with the count of
  // observations already handed out, so that the two agree on where reading goes on.
  const std::uint64_t offset = readAhead_->resumeOffset();
  const std::uint64_t decoded = readAhead_->observationsHandedOut();
  readAhead_.reset();
  if (!sourceFile().seekStream(static_cast<long long>(offset)))
    throw Exception(u"Cannot seek in source file '%ls'", currentSourcePath().c_str());
  file_->resumeObservationsAt(offset, decoded);
}

bool CXPTReader::nextObservationRecord(iPropertyCollection& props) {
  while (haveMember_) {
    if (readAhead_) {
      kex::XptObservationReadAhead::Observation observation;
      if (wrap(u"ProcessObservation", [&] { return readAhead_->next(observation); })) {
        wrap(u"ProcessObservation",
             [&] { writer_.writeReadyObservation(observation.cells, observation.wide, props); });
        return true;
      }
      // The read-ahead has stopped at something the serial path has to judge. The same call goes
      // on below from that place, so an observation found there is returned now and a next
      // member's header leads to nextMember.
      finishReadAhead();
    }
    if (rangeSet_) {
      // The range's observations are read: the file ends here for this run.
      const std::optional<std::uint64_t> at = file_->nextObservationOffset();
      // The start of an observation decides, not its end. With observations of 30 bytes from 1000
      // and a range end of 1050, those at 1000 and 1030 are read, the second one whole, and the
      // one at 1060 is left to the range that follows.
      if (at && *at >= rangeEnd_) return false;
    }
    const bool read =
        wrap(u"ProcessObservation", [&] { return hostErrors([&] { return file_->nextObservation(); }); });
    if (read) {
      wrap(u"ProcessObservation", [&] { writer_.writeObservation(file_->cells().data(), props); });
      return true;
    }
    if (rangeSet_) return false;  // a range holds the first member's observations only
    nextMember();
  }
  return false;
}

bool CXPTReader::nextVariableRecord(iPropertyCollection& props) {
  // Each nextMember call adds a table through describeMember, the first member having been
  // described when the headers were read. One call therefore runs through all remaining members
  // and yields no record.
  if (describing_) {
    while (haveMember_) nextMember();
    return false;
  }
  // A member without variables gives no record here, and the loop goes straight on to the next
  // one.
  while (haveMember_) {
    if (variablePosition_ < file_->member().variables.size()) {
      writer_.writeVariable(variablePosition_++, whatToRead_.fullInformation, props);
      return true;
    }
    nextMember();
  }
  return false;
}

bool CXPTReader::describeSchema(iContext* ctx, std::vector<quorl::SchemaTable>& tables) {
  return wrap(u"describeSchema", [&] {
    schema_.clear();
    const kex::XptWhatToRead kept = whatToRead_;
    // Sends onProcess to nextVariableRecord, where the describing_ flag takes effect; with
    // observations chosen it would try to read data.
    whatToRead_.readObservations = false;
    describing_ = true;
    // The destructor puts the settings back on every way out, including an exception from
    // onProcess, so a failed description does not change what a later run reads.
    struct Restore {
      CXPTReader& reader;
      kex::XptWhatToRead whatToRead;
      ~Restore() {
        reader.describing_ = false;
        reader.whatToRead_ = whatToRead;
      }
    } restore{*this, kept};
    Ptr<CDataRecord> record = CDataRecord::newInstance();
    for (ComponentState state = kStateMore; state == kStateMore;) {
      record->reset();
      state = onProcess(ctx, record.get());
    }
    tables = std::move(schema_);
    schema_.clear();
    return true;
  });
}

void CXPTReader::describeMember() {
  const xpt::XptMember& member = file_->member();
  const auto utf8 = [&](const std::string& bytes) {
    return quorl::toUtf8(kex::XptPropertyWriter::headerTextOf(member, bytes));
  };
  quorl::SchemaTable table;
  table.source = file_->sourceName();
  table.name = utf8(member.name);
  table.label = utf8(member.label);
  table.created = member.details.created;
  table.modified = member.details.modified;
  table.details = {{"transport version", std::to_string(member.version)},
                   {"member", std::to_string(member.index + 1)}};
  const std::pair<const char*, const std::string*> stated[] = {{"writer version", &member.details.version},
                                                               {"operating system", &member.details.system},
                                                               {"data set type", &member.details.type}};
  for (const auto& [what, value] : stated)
    if (!value->empty()) table.details.emplace_back(what, utf8(*value));
  for (const xpt::XptVariable& variable : member.variables) {
    quorl::SchemaColumn column;
    column.name = utf8(variable.name);
    column.type = variable.isCharacter() ? "text" : variable.dateTime ? "date-time" : "number";
    column.length = variable.length;
    column.label = utf8(variable.label);
    column.format = utf8(variable.format);
    // Builds the usual written form: DATE with length 9 and no decimals becomes "DATE9.", and an
    // empty name with length 8 and 2 decimals becomes "8.2". With both numbers zero the name stays
    // without a point.
    if (variable.formatLength > 0 || variable.formatDecimals > 0) {
      column.format +=
          std::to_string(variable.formatLength) + "." +
          (variable.formatDecimals > 0 ? std::to_string(variable.formatDecimals) : std::string());
    }
    column.informat = utf8(std::string(xpt::trimText(variable.informat)));
    table.columns.push_back(std::move(column));
  }
  schema_.push_back(std::move(table));
}

void CXPTReader::noRecord(iDataRecord& record) {
  // With a record limit in force, one count is taken back, so that a call that yields no record
  // does not use up part of the limit.
  if (recordLimit() != -1) --recordCounter();
  record.setOutcome(0);
}

bool CXPTReader::zipMemberChanged() {
  vcFile& source = sourceFile();
  // Past the last member the archive answers an index beyond its members.
  return source.isOpen() && source.zipMemberIndex() != fileZipMember_ &&
         source.zipMemberIndex() < source.zipMemberCount();
}

bool CXPTReader::moreSourcesFollow() {
  // More can come from a further source in the list, or from the open archive while it has data
  // left.
  if (currentSourceIndex() + 1 < GetNumSources()) return true;
  vcFile& source = sourceFile();
  return source.isOpen() && source.isZipArchive() && !source.atEnd();
}

void CXPTReader::onFinalize(iContext*) {
  wrap(KVR_FunctionNameOnFinalize, [&] {
    readAhead_.reset();
    CloseSource();
    file_.reset();
  });
}

// ---- Record ranges ---------------------------------------------------------------------------

void CXPTReader::reachObservations() {
  vcFile& source = sourceFile();
  const std::optional<std::uint64_t> begin = file_->nextObservationOffset();
  const xpt::XptObservationDecoder* decoder = file_->decoder();
  const long long size = source.streamSize();
  unsplittable_.clear();
  if (!whatToRead_.readObservations)
    unsplittable_ = u"variable descriptions are not read in ranges";
  else if (source.plainFileDescriptor() < 0 || source.isZipArchive() || size < 0)
    unsplittable_ = u"it is not one plain file (compressed, an archive or a pipe)";
  else if (!decoder || !begin)
    unsplittable_ = u"its first member's observations cannot be decoded";
  observationsBegin_ = begin.value_or(0);
  // The maximum keeps the extent from ending before it begins when the file is shorter than its
  // headers imply; the extent is then empty.
  observationsEnd_ =
      size < 0 ? observationsBegin_ : std::max(observationsBegin_, static_cast<std::uint64_t>(size));
  observationLength_ = decoder ? decoder->observationLength() : 0;
  if (!rangeSet_) return;
  if (!unsplittable_.empty())
    throw Exception(u"Cannot read \"%ls\" in byte ranges: %ls", currentSourcePath().c_str(),
                    unsplittable_.c_str());
  // The unsplittable_ test above has made sure of a decoder, and so of its observation length.
  // With observations of 30 bytes from 1000, a start of 1060 passes and sets the count before it
  // to 2, while 1050 is refused.
  if (rangeBegin_ < observationsBegin_ || (rangeBegin_ - observationsBegin_) % observationLength_ != 0)
    throw Exception(u"Cannot read \"%ls\" from byte %llu: no observation begins there",
                    currentSourcePath().c_str(), static_cast<unsigned long long>(rangeBegin_));
  if (rangeBegin_ == observationsBegin_) return;
  if (!source.seekStream(static_cast<long long>(rangeBegin_)))
    throw Exception(u"Cannot seek in source file '%ls'", currentSourcePath().c_str());
  file_->resumeObservationsAt(rangeBegin_, (rangeBegin_ - observationsBegin_) / observationLength_);
}

bool CXPTReader::recordExtent(std::uint64_t& begin, std::uint64_t& end, WString& why) {
  // Answers from what reachObservations stored, so the first member's headers have to be read
  // before the extent means anything.
  why = unsplittable_;
  begin = observationsBegin_;
  end = observationsEnd_;
  return why.empty();
}

quorl::RecordSpanScan CXPTReader::scanRecordSpan(std::uint64_t from, std::uint64_t to) {
  quorl::RecordSpanScan scan;
  wrap(u"scanRecordSpan", [&] {
    WString why;
    std::uint64_t begin = 0, end = 0;
    if (!recordExtent(begin, end, why))
      throw Exception(u"Cannot read \"%ls\" in byte ranges: %ls", currentSourcePath().c_str(), why.c_str());
    // A source the run has read to its end without a record is closed: no record begins.
    if (!sourceFile().isOpen()) return;
    scan = kex::scanObservationSpan(sourceFile().plainFileDescriptor(), currentSourcePath(), begin, end,
                                    observationLength_, from, to);
  });
  return scan;
}

void CXPTReader::setRecordRange(std::uint64_t begin, std::uint64_t end) {
  // Just stored here: reachObservations applies the start when the first member is reached, so the
  // range has to be set before the headers are read. Set later, the start would not be sought.
  rangeSet_ = true;
  rangeBegin_ = begin;
  rangeEnd_ = end;
}
