#include "readers/file/file_reader.h"

#include <sys/stat.h>

#include "quorl/constants.h"
#include "quorl/context.h"
#include "quorl/file_source.h"
#include "quorl/run_component.h"
#include "quorl/source_list.h"
#include "quorl/util.h"
#include "quorl/value_text.h"

KEX_COMPONENT_STATICS(CFileReader)

using quorl::Array;
using quorl::WString;

namespace {

const WString kUseSourceExtension = u"UseSourceExtension";
const WString kDefaultComponent = u"DefaultComponent";
const WString kSourceComponent = u"SourceComponent";
const WString kAutoPromote = u"AutoPromote";
const WString kSortSources = u"SortSources";

}  // namespace

quorl::ComponentState CFileReader::onInitialize(quorl::iContext* ctx) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, [&] { return initializeReader(ctx); });
}

quorl::ComponentState CFileReader::onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) {
  return wrap(quorl::KVR_FunctionNameOnProcess, [&] { return processRecord(ctx, record); });
}

void CFileReader::onFinalize(quorl::iContext* ctx) {
  wrap(quorl::KVR_FunctionNameOnFinalize, [&] { finalizeReader(ctx); });
}

quorl::ComponentState CFileReader::initializeReader(quorl::iContext* ctx) {
  if (!ctx) quorl::throwNullDereference();
  quorl::iPropertyCollection* params = ctx->getParameters();
  const bool useExtension = quorl::util::getBoolParam(params, kUseSourceExtension, true);
  underlyingInfo_ = nullptr;

  quorl::iComponentDatabase* db = ctx->getComponentDatabase();
  if (!db) throw quorl::Exception(u"Couldn't open Component Database");

  const WString source = quorl::util::getStringParam(params, quorl::KVR_Source, WString());
  bool found = false;
  notFoundReason_.clear();
  if (useExtension) {
    quorl::Ptr<quorl::iPropertyCollection> map(db->getMap(quorl::KVR_ReaderExtensionMap));
    if (!map)
      throw quorl::Exception(
          u"The file reader could not load the 'ReaderExtension' map for resolving filename extensions.  "
          u"Please "
          u"contact Korvath.");
    found = GetComponentInfoFromExtension(db, source, map.get());
  }
  if (!found) {
    WString fallback = quorl::util::getStringParam(params, kDefaultComponent, WString());
    if (fallback.empty()) fallback = quorl::util::getStringParam(params, kSourceComponent, WString());
    if (!fallback.empty()) {
      componentName_ = fallback;
      underlyingInfo_ = db->findComponent(componentName_);
      if (!underlyingInfo_)
        throw quorl::Exception(u"Could not create default reader component '%ls'", componentName_.c_str());
    }
  }
  if (!underlyingInfo_) {
    if (!notFoundReason_.empty())
      throw quorl::Exception(u"Cannot choose a reader for \"%ls\": %ls; name one with DefaultComponent",
                             source.c_str(), notFoundReason_.c_str());
    throw quorl::Exception(u"Failed to create component \"%ls\" needed to read file \"%ls\"",
                           componentName_.c_str(), source.c_str());
  }

  transferParameters(ctx, quorl::util::getBoolParam(params, kAutoPromote, false));

  {
    quorl::Ptr<quorl::vcRunComponent> runner = quorl::vcRunComponent::newInstance();
    runner->loadFromInfo(ctx, underlyingInfo_.get());
    underlyingReader_ = runner->getComponent();
  }
  if (quorl::iProperty* sort = quorl::util::findParameter(params, kSortSources))
    underlyingInfo_->getParameters()->setValue(kSortSources, sort->getValue(), 0);

  underlyingIndex_ = quorl::as<quorl::iIndexData>(underlyingReader_.operator->());
  quorl::ContextParamsPushPop current(ctx, underlyingInfo_.get());
  return underlyingReader_->onInitialize(ctx);
}

void CFileReader::transferParameters(quorl::iContext* ctx, bool autoPromote) {
  quorl::iPropertyCollection* own = ctx->getParameters();
  quorl::iPropertyCollection* globals = autoPromote ? ctx->getGlobalProperties() : nullptr;
  quorl::iPropertyCollection* target = underlyingInfo_->getParameters();
  quorl::StringArrayValue texts;
  for (std::size_t i = 0; i < target->getCount(); ++i) {
    const WString name = target->getPropertyAt(i)->getName();
    WString type, help, identifier;
    unsigned flags = 0;
    if (underlyingInfo_->getParameterInfo(name, type, flags, help, identifier) &&
        (flags & quorl::kParamHidden) && !(flags & quorl::kParamVisible))
      continue;
    const quorl::Value* value = nullptr;
    if (const quorl::iProperty* given = quorl::util::findParameter(own, name)) {
      value = given->getValue();
    } else if (const quorl::iProperty* global = quorl::util::findParameter(globals, name)) {
      value = global->getValue();
    } else {
      continue;
    }
    quorl::valueToStringArray(value, texts);
    if (texts.getSize() != 0) target->setValue(name, &texts, 0);
  }
}

bool CFileReader::GetComponentInfoFromExtension(quorl::iComponentDatabase* db, const WString& source,
                                                quorl::iPropertyCollection* map) {
  return wrap(u"GetComponentInfoFromExtension", [&] { return findByExtension(db, source, map); });
}

namespace {

WString baseName(const WString& path) {
  std::size_t slash = path.rfind('/'), backslash = path.rfind('\\');
  std::size_t sep = slash == WString::npos       ? backslash
                    : backslash == WString::npos ? slash
                                                 : std::max(slash, backslash);
  return sep != WString::npos && sep != 0 ? path.substr(sep + 1) : path;
}

// The last extension of a name, dot included; empty when it has none.
WString lastExtension(const WString& name) {
  std::size_t dot = name.rfind('.');
  return dot == WString::npos || dot == 0 ? WString() : name.substr(dot);
}

bool endsWithCompression(const WString& name) {
  WString ext = lastExtension(name);
  return ext.equalsAscii(".gz", true) || ext.equalsAscii(".gzip", true);
}

}  // namespace

bool CFileReader::findByExtension(quorl::iComponentDatabase* db, const WString& source,
                                  quorl::iPropertyCollection* map) {
  WString name = source;
  if (name.find(',') != WString::npos) {
    quorl::util::singleStringToMultipleStrings(name, u",", sourceList_, true);
    if (sourceList_.empty()) throw quorl::InvalidIndexException(0, -1);
    name = sourceList_[0];
  }
  name = quorl::util::trimBlanks(name);
  if (name.empty()) {
    notFoundReason_ = WString(u"the source is empty");
    return false;
  }
  if (name == WString(u"-")) {
    notFoundReason_ = WString(u"standard input has no extension to tell its kind");
    return false;
  }

  // A folder is read file by file by the reader chosen for the files in it.
  struct stat st {};
  const bool exists = ::stat(quorl::toUtf8(name).c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    Array<WString> files = quorl::expandSourceList(name, true);
    Array<WString> names;
    for (const WString& f : files) names.add(baseName(f));
    return findForNames(db, names, quorl::format(u"the folder \"%ls\"", name.c_str()), map);
  }
  if (findForName(db, name, map)) return true;

  // A zip archive of no known extension is read member by member by the reader for its members.
  if (exists && S_ISREG(st.st_mode)) {
    quorl::vcFile file;
    bool zip = false;
    Array<WString> names;
    try {
      file.Open(name);
      zip = file.isZipArchive();
      for (long long i = 0; zip && i < file.zipMemberCount(); ++i)
        names.add(baseName(quorl::fromUtf8(file.zipMemberNameAt(i))));
    } catch (quorl::Exception&) {
      zip = false;  // the reader chosen (or none) tells what is wrong with the file
    }
    file.Abandon();
    if (zip) return findForNames(db, names, quorl::format(u"the zip archive \"%ls\"", name.c_str()), map);
  }
  const WString ext = lastExtension(baseName(name));
  notFoundReason_ = ext.empty() ? WString(u"it has no extension to tell its kind")
                                : quorl::format(u"no reader is known for the extension \"%ls\"", ext.c_str());
  return false;
}

bool CFileReader::findForName(quorl::iComponentDatabase* db, const WString& name,
                              quorl::iPropertyCollection* map) {
  WString base = baseName(name);
  if (findByExtensionsOf(db, base, map)) return true;
  while (endsWithCompression(base)) {
    base = base.substr(0, base.rfind('.'));
    if (findByExtensionsOf(db, base, map)) return true;
  }
  return false;
}

bool CFileReader::findForNames(quorl::iComponentDatabase* db, const Array<WString>& names,
                               const WString& place, quorl::iPropertyCollection* map) {
  WString chosen;
  quorl::Ptr<quorl::iComponentInfo> info;
  WString firstFile;
  for (const WString& n : names) {
    if (!findForName(db, n, map)) continue;
    if (chosen.empty()) {
      chosen = componentName_;
      info = underlyingInfo_;
      firstFile = n;
    } else if (componentName_ != chosen) {
      throw quorl::Exception(
          u"Cannot choose one reader for %ls: \"%ls\" needs the %ls and \"%ls\" the %ls; name one with "
          u"DefaultComponent",
          place.c_str(), firstFile.c_str(), chosen.c_str(), n.c_str(), componentName_.c_str());
    }
  }
  componentName_ = chosen;
  underlyingInfo_ = info;
  if (info) return true;
  notFoundReason_ = quorl::format(u"no reader is known for the files in %ls", place.c_str());
  return false;
}

bool CFileReader::findByExtensionsOf(quorl::iComponentDatabase* db, const WString& name,
                                     quorl::iPropertyCollection* map) {
  std::size_t dot = name.find('.');
  if (dot == WString::npos) return false;
  WString candidate = name;
  for (;;) {
    candidate = candidate.substr(dot + 1);
    componentName_.clear();
    if (quorl::iProperty* entry = map->findProperty(candidate))
      if (entry->getValue()) componentName_ = entry->getValue()->getString();
    if (!componentName_.empty()) {
      underlyingInfo_ = db->findComponent(componentName_);
      if (underlyingInfo_) return true;
    }
    nameScratch_ = candidate;
    nameScratch_ += WString(u" Reader");
    componentName_ = nameScratch_;
    underlyingInfo_ = db->findComponent(componentName_);
    if (underlyingInfo_) return true;
    dot = candidate.find('.');
    if (candidate.empty() || dot == WString::npos) return false;
  }
}

quorl::ComponentState CFileReader::processRecord(quorl::iContext* ctx, quorl::iDataRecord* record) {
  if (!underlyingReader_)
    throw quorl::Exception(u"Process() called without the component being created.  Contact Korvath");
  quorl::ContextParamsPushPop current(ctx, underlyingInfo_.get(), record, parameterOverlay_);
  return underlyingReader_->onProcess(ctx, record);
}

void CFileReader::finalizeReader(quorl::iContext* ctx) {
  if (underlyingReader_) {
    quorl::ContextParamsPushPop current(ctx, underlyingInfo_.get());
    underlyingReader_->onFinalize(ctx);
  }
  underlyingIndex_ = nullptr;
  underlyingReader_ = nullptr;
  underlyingInfo_ = nullptr;
}

void CFileReader::noIndexedLookup() {
  throw quorl::Exception(
      u"The underlying component doesnt't support indexed lookup.  Try specififying a different component "
      u"type for "
      u"reading the data.");
}

void CFileReader::createIndex(quorl::iContext* ctx, const quorl::Array<WString>& keyNames, bool caseSensitive,
                              const quorl::ClassTag& keyType, bool flag, bool listType) {
  wrap(u"createIndex", [&] {
    onInitialize(ctx);
    if (!underlyingIndex_) noIndexedLookup();
    quorl::ContextParamsPushPop current(ctx, underlyingInfo_.get());
    underlyingIndex_->createIndex(ctx, keyNames, caseSensitive, keyType, flag, listType);
  });
}

int CFileReader::getDataByKey(quorl::iPropertyCollection* key,
                              quorl::Array<quorl::Ptr<quorl::iDataRecord>>& out) {
  return wrap(u"getDataByKey", [&] {
    if (!underlyingIndex_) noIndexedLookup();
    return underlyingIndex_->getDataByKey(key, out);
  });
}
