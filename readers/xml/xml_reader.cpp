/*
 * Turns XML into records, one object to a record, on one of three paths chosen at initialisation:
 * a delegate that preserves the hierarchy, the text in a property of each incoming record, or
 * source files. The file path parses chunks into parsedObjects_ and hands the objects out call by
 * call, opening the next source when one ends. A large plain file with a repeat tag can be parsed
 * by worker threads instead, and the serial parser goes on from their offset if they stop early. A
 * fault found after completed objects waits until those have gone out.
 */
#include "readers/xml/xml_reader.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "quorl/constants.h"
#include "quorl/data_model_reader.h"
#include "quorl/util.h"
#include "quorl/worker_threads.h"
#include "readers/xml/xml_text_bytes.h"

KEX_COMPONENT_STATICS(CXMLReader)

namespace {
const char16_t kPreserveHierarchy[] = u"Preserve Hierarchy";
const char16_t kRepeatTag[] = u"XML Repeat Tag";
const char16_t kCalculateMode[] = u"CalculateMode";
const char16_t kFromProperty[] = u"FromProperty";

// Both states mean that the call yields no record: onInitialize passes them on as they are, and
// processFile withholds its record.
bool stops(quorl::ComponentState s) { return s == quorl::kStateDone || s == quorl::kStateReaderStop; }

// Built on first use. The initialisation of a local static is thread-safe, which matters because
// the read-ahead workers test objects against this tag too.
const quorl::ClassTag& moleculeTag() {
  static const quorl::ClassTagDecl tag(quorl::KVR_iMoleculeClassTag);
  return tag;
}
const quorl::ClassTag& reactionTag() {
  static const quorl::ClassTagDecl tag(quorl::KVR_iReactionClassTag);
  return tag;
}
}  // namespace

CXMLReader::CXMLReader() : Component(true) {
  // The XML library takes raw bytes and decodes them itself.
  setBinarySource(true);
}

// Returns to the state in which no source has been begun. The read-ahead goes first, while the
// file whose descriptor it was given is still open.
void CXMLReader::forgetParsing() {
  readAhead_.reset();
  pendingFault_ = nullptr;
  nodesMade_ = false;
  Reset();
  parsedObjects_.clear();
  nextObject_ = 0;
  firstRead_ = true;
}

quorl::ComponentState CXMLReader::onInitialize(quorl::iContext* ctx) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, [&]() -> quorl::ComponentState {
    quorl::Ptr<quorl::iPropertyCollection> params(quorl::Ptr<quorl::iContext>(ctx)->getParameters());
    forgetParsing();
    // With this parameter set the delegate does all the work, and none of the settings further
    // down are read. The delegate is kept and reused when the reader is initialised again.
    if (quorl::util::getBoolParam(params.get(), kPreserveHierarchy, false)) {
      if (!delegate_) {
        quorl::registerDataModelReader();
        quorl::Object* made = quorl::newInstance(quorl::kDataModelReaderProgId);
        delegate_ = quorl::as<quorl::iComponent>(made);
        if (made && !delegate_) made->deleteInstance();
      }
      return delegate_->onInitialize(ctx);
    }
    // onProcess and onFinalize test the delegate first, so one left from an earlier run would take
    // over this one.
    delegate_.reset();
    readAheadsStarted_ = 0;
    workers_ = ctx ? quorl::parallel::workersFor(ctx->getHostSettings().threads) : 0;
    SetLimits(quorl::XMLLimits::fromContext(ctx));
    repeatTag_ = quorl::util::getStringParam(params.get(), kRepeatTag, quorl::WString());
    calculateMode_ = quorl::util::getBoolParam(params.get(), kCalculateMode, false);
    sourcePropertyName_.clear();
    // In this mode the XML arrives in the records, so the method returns before the file reader's
    // own initialisation and no source is opened.
    if (calculateMode_) {
      sourcePropertyName_ = quorl::util::getStringParam(params.get(), kFromProperty, quorl::WString());
      if (sourcePropertyName_.empty())
        throw quorl::Exception(u"Required parameter %ls not defined", kFromProperty);
      return quorl::kStateConsumes;
    }
    const quorl::ComponentState s = CFileDataReader::onInitialize(ctx);
    return stops(s) ? s : quorl::kStateMore;
  });
}

quorl::ComponentState CXMLReader::onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) {
  return wrap(quorl::KVR_FunctionNameOnProcess, [&]() -> quorl::ComponentState {
    if (delegate_) return delegate_->onProcess(ctx, record);
    if (calculateMode_) return processCalculate(record);
    return processFile(ctx, record);
  });
}

void CXMLReader::onFinalize(quorl::iContext* ctx) {
  wrap(quorl::KVR_FunctionNameOnFinalize, [&] {
    // The read-ahead must be gone before the base class finalises, since it works on the
    // descriptor of the base class's source file.
    readAhead_.reset();
    if (delegate_)
      delegate_->onFinalize(ctx);
    else
      CFileDataReader::onFinalize(ctx);
  });
}

quorl::ComponentState CXMLReader::processCalculate(quorl::iDataRecord* record) {
  quorl::Ptr<quorl::iPropertyCollection> props(quorl::Ptr<quorl::iDataRecord>(record)->getProperties());
  quorl::iProperty* source = props->findProperty(sourcePropertyName_);
  if (!source) {
    record->setOutcome(2);
    return quorl::kStateCheckpointSave;  // 3: the record has nothing to parse
  }
  kex::xml::xmlTextOfValue(sourcePropertyName_, source->getValue(), *this, integerScratch_, byteBuffer_);
  // A value that gives no bytes is not parsed: the property stays, and the record still goes on
  // with outcome 1.
  if (!byteBuffer_.empty()) {
    props->removeProperty(sourcePropertyName_);
    quorl::Ptr<quorl::CountedObject> object;
    // Each value is a whole document given to the parser in one piece, so the parser is reset
    // afterwards and carries nothing into the next record.
    ReadXMLFromBuffer(byteBuffer_, object, false, true);
    AddObjectToDataRecord(record, object.get(), nullptr);
    Reset();
  }
  record->setOutcome(1);
  return quorl::kStateConsumes;
}

// Hands out at most one object a call. Objects left from an earlier chunk go first without any
// reading; otherwise the source is read until an object is complete or the source ends.
quorl::ComponentState CXMLReader::processFile(quorl::iContext* ctx, quorl::iDataRecord* record) {
  quorl::Ptr<quorl::iPropertyCollection> props(quorl::Ptr<quorl::iDataRecord>(record)->getProperties());
  // A call that ends the run fills nothing, so its record is withheld.
  const auto stopWith = [record](quorl::ComponentState s) {
    record->setOutcome(0);
    return s;
  };
  if (nextObject_ < parsedObjects_.size()) {
    const quorl::ComponentState s = onProcessWithNoRead(ctx, record);
    if (stops(s)) return stopWith(s);
  } else {
    // firstRead_ is true when no source is in progress, and then the base class opens the next
    // one; otherwise the open source is continued.
    const quorl::ComponentState s =
        firstRead_ ? CFileDataReader::onProcess(ctx, record) : onProcessWithNoRead(ctx, record);
    if (stops(s)) return stopWith(s);
    // By now every object completed before the fault has been handed out. The exchange empties the
    // member, so the fault is thrown once.
    if (pendingFault_) std::rethrow_exception(std::exchange(pendingFault_, nullptr));
    nextObject_ = 0;
    parsedObjects_.clear();
    // Tried only at the start of a source. On success it clears firstRead_ and sets readAhead_,
    // which keeps the serial loop below from running.
    if (firstRead_ && SourceIsOpen()) startReadAhead(ctx);
    // True means that the workers finished the source. False means either that an object was
    // taken, with readAhead_ still set, or that readAhead_ was dropped and the serial loop has to
    // read on.
    const bool sourceDone = readAhead_ && takeFromReadAhead();
    // Only as many chunks as it takes to complete the next object.
    while (!sourceDone && !readAhead_ && parsedObjects_.empty() && SourceIsOpen()) {
      byteBuffer_.resize(kChunkSize);
      std::size_t count = 0;
      ReadString(byteBuffer_.data(), kChunkSize, count, firstRead_);
      // Cut down to the bytes that were read, so the parser does not see the unused rest of the
      // chunk.
      byteBuffer_.resize(count);
      if (firstRead_) {
        if (count == 0) break;  // an empty source
        firstRead_ = false;
        SetDocumentName(currentSourcePath(), sourceFile().isZipArchive() ? sourceFile().zipMemberName() : "");
      }
      try {
        // The empty chunk at the end of the source is passed on too: the last argument, count ==
        // 0, then tells the parser that the document is over.
        ReadXMLFromBufferWithRepeatTag(byteBuffer_, repeatTag_, parsedObjects_, false, count == 0);
      } catch (const quorl::Exception&) {
        // The objects this chunk completed before the fault go out first; the fault comes after.
        if (parsedObjects_.empty()) throw;
        pendingFault_ = std::current_exception();
        break;
      }
      if (count == 0) {
        // Has to come before Reset, because it asks the parser what this document contained.
        warnOfMissingRepeatTag();
        Reset();
        firstRead_ = true;  // the next call opens the next source
        break;
      }
      if (!parsedObjects_.empty()) break;
    }
  }
  if (nextObject_ < parsedObjects_.size()) {
    // Moved out, so that an emitted object is not kept alive by the reader.
    quorl::Ptr<quorl::CountedObject> object = std::move(parsedObjects_[nextObject_++]);
    // An object from the read-ahead is already a node, one from the serial parser is not. The flag
    // covers a single object, as the read-ahead adds one for each call.
    if (std::exchange(nodesMade_, false))
      setMadeNode(record, object.get(), props.get());
    else
      AddObjectToDataRecord(record, object.get(), props.get());
    record->setOutcome(1);
    PostProcess(record);
    return quorl::kStateMore;
  }
  // The source ended without another object. The state is still More, so that the next call can
  // open the next source, and outcome 0 withholds this record.
  parsedObjects_.clear();
  nextObject_ = 0;
  record->setOutcome(0);
  // The call gave no record, so it is taken off the counter again and does not use up the limit.
  if (recordLimit() != -1) --recordCounter();
  return quorl::kStateMore;
}

void CXMLReader::warnOfMissingRepeatTag() {
  if (repeatTag_.empty() || RepeatTagSeen()) return;
  const std::string tag = quorl::toUtf8(repeatTag_);
  // At most three names are asked for. If Item and items come back for the tag item, the message
  // ends in "Item, items".
  const std::vector<std::string> nearest = ElementNamesNearest(tag, 3);
  std::string names;
  for (const std::string& name : nearest) names += (names.empty() ? "" : ", ") + name;
  const std::string document = quorl::XMLEventParser::documentLabel(
      quorl::toUtf8(currentSourcePath()), sourceFile().isZipArchive() ? sourceFile().zipMemberName() : "");
  std::fprintf(stderr, "warning: %s has no element named '%s' (XML Repeat Tag), so it gives no records%s%s\n",
               document.c_str(), tag.c_str(),
               names.empty() ? "" : "; its element names nearest to it: ", names.c_str());
}

long long CXMLReader::SourceGetPosition() {
  // The workers are given the descriptor rather than the source stream, so the stream's position
  // does not show how far the records have got.
  if (readAhead_) return static_cast<long long>(readAhead_->consumedOffset());
  return CFileDataReader::SourceGetPosition();
}

// Every early return leaves readAhead_ unset and firstRead_ true, so processFile then reads the
// same source serially from its start.
void CXMLReader::startReadAhead(quorl::iContext* ctx) {
  // With one worker the hand-over costs more than the worker saves (the caller still places
  // every object in its record): two threads read serially.
  if (workers_ < 2 || repeatTag_.empty()) return;
  quorl::vcFile& source = sourceFile();
  const int fd = source.plainFileDescriptor();
  // The split is counted from the file's first byte, so the source must be a plain file from which
  // nothing has been read yet.
  if (fd < 0 || source.isZipArchive() || source.streamPosition() != 0) return;
  const long long size = source.streamSize();
  if (size < 0 || static_cast<std::uint64_t>(size) < smallestParallelFile_) return;
  // The first record is looked for in the file's first bytes; a document that keeps it further
  // in is read serially.
  constexpr std::size_t kHead = std::size_t{1} << 20;
  // A file of 300 bytes is taken whole, one of 5000000 bytes only up to 1048576. The split search
  // below is told which of the two it was given.
  const std::size_t want = static_cast<std::size_t>(std::min<long long>(size, static_cast<long long>(kHead)));
  std::string head(want, '\0');
  std::size_t got = 0;
  while (got < want) {
    // pread may return fewer bytes than asked for, hence the loop. It does not move the file
    // offset, so a serial read can still begin at byte 0.
    const ssize_t n = ::pread(fd, head.data() + got, want - got, static_cast<off_t>(got));
    if (n <= 0) return;  // the serial read reports what is wrong
    got += static_cast<std::size_t>(n);
  }
  const std::string tag = quorl::toUtf8(repeatTag_);
  const quorl::XMLLimits limits = quorl::XMLLimits::fromContext(ctx);
  std::optional<quorl::XMLRecordSplit> split =
      quorl::findXMLRecordSplit(head, want == static_cast<std::size_t>(size), tag, limits);
  if (!split) return;
  try {
    // The node of each record is made on the workers too: the caller only adds the record's
    // own properties and sets it.
    const auto makeNode = [](quorl::Ptr<quorl::CountedObject> object) -> quorl::Ptr<quorl::CountedObject> {
      // Makes the same kinds of node as AddObjectToDataRecord and throws the same error, only
      // without the record's own properties, so the two have to be changed together.
      if (auto* collection = quorl::as<quorl::iPropertyCollection>(object.get())) {
        quorl::Ptr<quorl::CBaseNode> node = quorl::CBaseNode::newInstance();
        node->getNodeProperties()->merge(*collection, true);
        return quorl::Ptr<quorl::CountedObject>(node.get());
      }
      if (object && (object->isA(moleculeTag()) || object->isA(reactionTag()))) {
        quorl::Ptr<quorl::iNode> copy =
            quorl::Ptr<quorl::iNode>(quorl::as<quorl::iNode>(object.get()))->cloneNode();
        return quorl::Ptr<quorl::CountedObject>(copy.get());
      }
      throw quorl::Exception(u"Object is not a Property Collection, a Molecule or a Reaction");
    };
    readAhead_ = std::make_unique<kex::XmlRecordReadAhead>(fd, currentSourcePath(), *split, tag, limits,
                                                           static_cast<std::uint64_t>(size), workers_,
                                                           tuning_, makeNode);
  } catch (const std::bad_alloc&) {
    readAhead_.reset();  // no memory or descriptor to read ahead: the serial path reads on
    return;
  }
  // Kept for takeFromReadAhead, which needs it to resume the document serially. It is moved only
  // now because the constructor above still used it.
  split_ = std::move(*split);
  ++readAheadsStarted_;
  // The source now counts as begun; otherwise the next call would have the base class open another
  // one while this one is being read.
  firstRead_ = false;
  SetDocumentName(currentSourcePath(), "");
}

// Moves one object from the workers into parsedObjects_. When they have no more, it either closes
// off the source as read or places the stream where the serial parser must go on.
bool CXMLReader::takeFromReadAhead() {
  if (quorl::Ptr<quorl::CountedObject> object = wrap(u"ReadString", [&] { return readAhead_->next(); })) {
    parsedObjects_.add(std::move(object));
    nodesMade_ = true;
    return false;
  }
  // The results are copied out first, because the reset destroys the object that holds them.
  const bool finished = readAhead_->finished();
  const std::uint64_t offset = readAhead_->resumeOffset();
  const unsigned long line = readAhead_->resumeLine(), column = readAhead_->resumeColumn();
  readAhead_.reset();
  if (finished) {
    // As the serial path leaves a source: read to its end, the parse ended.
    const long long size = sourceFile().streamSize();
    if (!sourceFile().seekStream(size))
      throw quorl::Exception(u"Cannot seek in source file '%ls'", currentSourcePath().c_str());
    // Seeking to the end is not a read. Asking for one more byte lets the source notice the end of
    // its data, as the last serial read would.
    unsigned char probe = 0;
    std::size_t count = 0;
    ReadString(&probe, 1, count, false);
    Reset();
    firstRead_ = true;
    return true;
  }
  if (!sourceFile().seekStream(static_cast<long long>(offset)))
    throw quorl::Exception(u"Cannot seek in source file '%ls'", currentSourcePath().c_str());
  // The parser continues in the middle of the document, so it is given the split, the repeat tag
  // and the line and column reached. Returning false sends processFile into its serial loop.
  ResumeDocumentAt(split_, repeatTag_, line, column);
  return false;
}

unsigned char* CXMLReader::ReadString(unsigned char* buffer, std::size_t size, std::size_t& count,
                                      bool firstRead) {
  return wrap(u"ReadString", [&]() -> unsigned char* {
    count = 0;
    if (!buffer) return nullptr;
    // At the end of the data this gives null and a count of 0, which processFile takes as the end
    // of the document. The first read skips the test and goes to the source, where an empty one
    // also shows as a count of 0.
    if (!firstRead && sourceFile().endOfData()) return nullptr;
    count = sourceFile().read(buffer, size);
    return buffer;
  });
}

void CXMLReader::setMadeNode(quorl::iDataRecord* record, quorl::CountedObject* node,
                             quorl::iPropertyCollection* extraProperties) {
  wrap(u"AddObjectToDataRecord", [&] {
    quorl::iNode* made = quorl::as<quorl::iNode>(node);
    // The workers built the node without knowing the record, so the record's own properties are
    // added here, on the calling side.
    if (extraProperties) made->getNodeProperties()->merge(*extraProperties, false);
    quorl::Ptr<quorl::iDataRecord>(record)->setNode(made);
  });
}

// The record never gets the parsed object itself. A property collection is merged into a new node,
// a molecule or reaction is cloned, and any other object throws.
void CXMLReader::AddObjectToDataRecord(quorl::iDataRecord* record, quorl::CountedObject* object,
                                       quorl::iPropertyCollection* extraProperties) {
  wrap(u"AddObjectToDataRecord", [&] {
    quorl::Ptr<quorl::iDataRecord> target(record);
    if (auto* collection = quorl::as<quorl::iPropertyCollection>(object)) {
      quorl::Ptr<quorl::CBaseNode> node = quorl::CBaseNode::newInstance();
      node->getNodeProperties()->merge(*collection, true);
      if (extraProperties) node->getNodeProperties()->merge(*extraProperties, false);
      target->setNode(node.get());
      return;
    }
    if (object && (object->isA(moleculeTag()) || object->isA(reactionTag()))) {
      quorl::Ptr<quorl::iNode> copy = quorl::Ptr<quorl::iNode>(quorl::as<quorl::iNode>(object))->cloneNode();
      if (extraProperties) copy->getNodeProperties()->merge(*extraProperties, false);
      target->setNode(copy.get());
      return;
    }
    throw quorl::Exception(u"Object is not a Property Collection, a Molecule or a Reaction");
  });
}

quorl::ComponentState CXMLReader::onProcessCatch(quorl::iContext* ctx, quorl::Exception& e,
                                                 quorl::iDataRecord* record, bool flag) {
  // A delegate that handles errors decides alone. Without such a delegate, the handling below
  // applies.
  if (delegate_) {
    if (auto* handler = quorl::as<quorl::iComponentErrorHandler>(delegate_.get()))
      return handler->onProcessCatch(ctx, e, record, flag);
  }
  // With a record the run goes on after the fault, without one it ends. The state is fixed before
  // the clean-up and does not depend on it.
  const quorl::ComponentState result = record ? quorl::kStateMore : quorl::kStateDone;
  absorb(u"onProcessCatch", [&] {
    // Comes before CloseSource so that the read-ahead is gone while its descriptor is still open.
    // It also sets firstRead_, which makes the next call open a source, and drops any fault or
    // objects still waiting.
    forgetParsing();
    byteBuffer_.clear();
    // The partly read source is dropped: the next call goes on with the next one.
    CloseSource();
    PostProcess(record);
  });
  return result;
}
