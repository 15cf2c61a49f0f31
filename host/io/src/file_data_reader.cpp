#include "quorl/file_data_reader.h"

#include "quorl/constants.h"
#include "quorl/exception.h"
#include "quorl/host_settings.h"
#include "quorl/source_list.h"
#include "quorl/source_tag.h"
#include "quorl/util.h"

namespace quorl {

struct CFileDataReader::State {
  SourceTagType tagType = SourceTagType::kNone;
  // The current source was opened and not yet handed to an onProcess call: it is read even
  // when it holds nothing, so that every source gets at least one call.
  bool fresh = false;
  // A failure abandoned the current source.
  bool abandoned = false;
};

CFileDataReader::CFileDataReader(bool /*flag*/) : state_(new State) {}

CFileDataReader::~CFileDataReader() {
  lines_.Detach();
  file_.Abandon();  // nothing may be thrown here; onFinalize checked what was read
  delete state_;
}

const ClassTag& CFileDataReader::classTag() {
  static const ClassTagDecl tag("quorl.CFileDataReader");
  return tag;
}

void* CFileDataReader::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == CFileDataReader::classTag()) return static_cast<CFileDataReader*>(this);
  if (void* p = ComponentObject::_SeekClassIdentity(tag)) return p;
  return iComponentErrorHandler::_SeekClassIdentity(tag);
}

ComponentState CFileDataReader::onInitialize(iContext* ctx) {
  CloseSource();
  sources_.clear();
  sourceIndex_ = -1;
  recordCount_ = 0;
  maximum_ = -1;
  *state_ = State{};

  iPropertyCollection* params = ctx ? ctx->getParameters() : nullptr;
  maxValueBytes_ = ctx ? ctx->getHostSettings().maxValueBytes : HostSettings::kDefaultMaxValueBytes;
  lines_.setMaxLineBytes(maxValueBytes_);
  maximum_ = util::getIntParam(params, KVR_Maximum, -1);
  if (maximum_ < 0) maximum_ = -1;
  bool sort = util::getBoolParam(params, W("SortSources"), true);
  if (iProperty* tag = quorl::util::findParameter(params, W("SourceTag")); tag && tag->getValue())
    state_->tagType = parseSourceTagType(util::trimBlanks(tag->getValue()->getString()));

  sources_ = expandSourceList(util::getStringParam(params, KVR_Source, WString()), sort);
  if (sources_.empty()) return kStateDone;
  openSourceAt(0);
  return kStateMore;
}

void CFileDataReader::openSourceAt(long long index) {
  sourceIndex_ = index;
  currentPath_ = sources_[static_cast<std::size_t>(index)];
  OpenSource(currentPath_);
  if (!binary_ && file_.isOpen()) lines_.Attach(&file_);
  state_->fresh = true;
  state_->abandoned = false;
}

bool CFileDataReader::advanceSource() {
  // Byte readers go on with the next zip member here; the line reader moves between members itself.
  if (!binary_ && lines_.Started()) return false;
  return file_.isZipArchive() && file_.endOfData() && file_.nextZipMember();
}

ComponentState CFileDataReader::onProcess(iContext* /*ctx*/, iDataRecord* /*record*/) {
  if (maximum_ != -1 && recordCount_ >= maximum_) return kStateDone;
  if (sourceIndex_ < 0 || sourceIndex_ >= static_cast<long long>(sources_.size())) return kStateDone;
  if (state_->fresh) {
    state_->fresh = false;
  } else if (state_->abandoned || (!advanceSource() && SourceAtEOF())) {
    CloseSource();
    if (sourceIndex_ + 1 >= static_cast<long long>(sources_.size())) {
      sourceIndex_ = static_cast<long long>(sources_.size());
      return kStateDone;
    }
    openSourceAt(sourceIndex_ + 1);
    state_->fresh = false;
  }
  ++recordCount_;
  return kStateMore;
}

void CFileDataReader::onFinalize(iContext* /*ctx*/) { CloseSource(); }

ComponentState CFileDataReader::onProcessWithNoRead(iContext* /*ctx*/, iDataRecord* /*record*/) {
  if (maximum_ != -1 && recordCount_ >= maximum_) return kStateDone;
  if (sourceIndex_ < 0 || sourceIndex_ >= static_cast<long long>(sources_.size())) return kStateDone;
  ++recordCount_;
  return kStateMore;
}

bool CFileDataReader::OpenSourceFromProperties(iPropertyCollection* props) {
  iProperty* p = props ? props->findProperty(KVR_Source) : nullptr;
  if (!p || !p->getValue()) return false;
  WString path = util::trimBlanks(p->getValue()->getString());
  if (path.empty()) return false;
  CloseSource();
  currentPath_ = path;
  bool ok = OpenSource(path);
  if (!binary_ && file_.isOpen()) lines_.Attach(&file_);
  return ok;
}

void CFileDataReader::CloseSource() {
  lines_.Detach();
  // A source abandoned after a failure is not read further; any other is checked to its end.
  if (state_->abandoned)
    file_.Abandon();
  else
    file_.Close();
}

bool CFileDataReader::OpenSource(const WString& path) {
  file_.Open(path, 1, vcFileInterface::kDetect, true);
  currentPath_ = path;
  return true;
}

bool CFileDataReader::SourceIsOpen() { return file_.isOpen(); }

bool CFileDataReader::SourceAtEOF() {
  if (!file_.isOpen()) return true;
  if (binary_ || !lines_.Started()) return file_.atEnd();
  return lines_.AtEnd();
}

long long CFileDataReader::SourceGetPosition() {
  if (!file_.isOpen()) return -1;
  if (binary_ || !lines_.Started()) return file_.streamPosition();
  return lines_.GetPosition();
}

bool CFileDataReader::IsLegalFormat() { return true; }

long long CFileDataReader::GetNumSources() { return static_cast<long long>(sources_.size()); }

ComponentState CFileDataReader::onProcessCatch(iContext* /*ctx*/, Exception& /*e*/, iDataRecord* /*record*/,
                                               bool /*flag*/) {
  // The failure stays with the exception; the source it came from is not read further and the
  // run stops, so that nothing is silently skipped.
  state_->abandoned = true;
  return kStateDone;
}

void CFileDataReader::PostProcess(iDataRecord* record) {
  if (!record || state_->tagType == SourceTagType::kNone || state_->tagType == SourceTagType::kKeepCurrent)
    return;
  iPropertyCollection* props = record->getProperties();
  if (!props) return;
  WString path = currentPath_;
  if (file_.isZipArchive() && !file_.zipMemberName().empty()) {
    path += WString(PATHSEP);
    path += fromUtf8(file_.zipMemberName());
  }
  props->setString(W("SourceTag"), sourceTagText(state_->tagType, path, sourceIndex_ + 1), 0);
}

}  // namespace quorl
