/*
 * Stands in for a concrete reader that is picked at run time. Initialisation settles
 * underlyingInfo_, copies parameter values into it, creates underlyingReader_ from it and asks
 * that object for its index interface; the later calls work on these members, so they depend on
 * initialisation having run. Calls that get a context put the underlying definition's parameters
 * in force for their duration, so the inner reader sees its own settings rather than this
 * component's. The public handlers only add a wrap label around the protected bodies.
 * finalizeReader drops the members again, after which processRecord throws.
 */
#include "readers/file/file_reader.h"

#include "quorl/constants.h"
#include "quorl/context.h"
#include "quorl/reader_choice.h"
#include "quorl/run_component.h"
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
  // Cleared first because the checks below take a null definition to mean that no reader was
  // chosen in this run.
  underlyingInfo_ = nullptr;

  quorl::iComponentDatabase* db = ctx->getComponentDatabase();
  if (!db) throw quorl::Exception(u"Couldn't open Component Database");

  const WString source = quorl::util::getStringParam(params, quorl::KVR_Source, WString());
  bool found = false;
  notFoundReason_.clear();
  // With UseSourceExtension off, the map is not consulted and only DefaultComponent or
  // SourceComponent can name the reader.
  if (useExtension) {
    quorl::Ptr<quorl::iPropertyCollection> map(db->getMap(quorl::KVR_ReaderExtensionMap));
    if (!map)
      throw quorl::Exception(
          u"The file reader could not load the 'ReaderExtension' map for resolving filename extensions.  "
          u"Please "
          u"contact Korvath.");
    found = GetComponentInfoFromExtension(db, source, map.get());
  }
  // The fallback names count only when the extension gave no reader. DefaultComponent goes before
  // SourceComponent, which is read only if the first is empty. A name that the database does not
  // find is an error here, not a reason to try the next one.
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
  // Reached without a definition when neither the extension nor a fallback name gave one. A reason
  // recorded by the extension search makes the more specific message; it is empty when that search
  // was turned off.
  if (!underlyingInfo_) {
    if (!notFoundReason_.empty())
      throw quorl::Exception(u"Cannot choose a reader for \"%ls\": %ls; name one with DefaultComponent",
                             source.c_str(), notFoundReason_.c_str());
    throw quorl::Exception(u"Failed to create component \"%ls\" needed to read file \"%ls\"",
                           componentName_.c_str(), source.c_str());
  }

  // The values must be in the definition before loadFromInfo, which creates the reader from it.
  transferParameters(ctx, quorl::util::getBoolParam(params, kAutoPromote, false));

  {
    quorl::Ptr<quorl::vcRunComponent> runner = quorl::vcRunComponent::newInstance();
    runner->loadFromInfo(ctx, underlyingInfo_.get());
    underlyingReader_ = runner->getComponent();
  }
  // transferParameters reaches only the names the definition already lists, and it turns values
  // into text lists. SortSources is passed on separately, whether listed or not, with its value as
  // given.
  if (quorl::iProperty* sort = quorl::util::findParameter(params, kSortSources))
    underlyingInfo_->getParameters()->setValue(kSortSources, sort->getValue(), 0);

  // Null when the chosen reader has no index interface; createIndex and getDataByKey test for
  // that.
  underlyingIndex_ = quorl::as<quorl::iIndexData>(underlyingReader_.operator->());
  quorl::ContextParamsPushPop current(ctx, underlyingInfo_.get());
  return underlyingReader_->onInitialize(ctx);
}

// Walks the underlying definition's parameters, not this component's, so a setting the inner
// reader does not list is not copied. An own parameter wins over a global property of the same
// name, and globals are considered only with AutoPromote on.
void CFileReader::transferParameters(quorl::iContext* ctx, bool autoPromote) {
  quorl::iPropertyCollection* own = ctx->getParameters();
  quorl::iPropertyCollection* globals = autoPromote ? ctx->getGlobalProperties() : nullptr;
  quorl::iPropertyCollection* target = underlyingInfo_->getParameters();
  quorl::StringArrayValue texts;
  for (std::size_t i = 0; i < target->getCount(); ++i) {
    const WString name = target->getPropertyAt(i)->getName();
    WString type, help, identifier;
    unsigned flags = 0;
    // Parameters flagged hidden and not also visible keep the definition's own value, even if one
    // of that name is given here. A name without parameter information is treated as an ordinary
    // one.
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
    // The value travels as a list of texts. One that yields no items is not written, so the
    // definition's default stays in place.
    quorl::valueToStringArray(value, texts);
    if (texts.getSize() != 0) target->setValue(name, &texts, 0);
  }
}

// Overwrites all three result members whether or not a reader was found, so on failure
// notFoundReason_ holds what the error message in initializeReader needs.
bool CFileReader::GetComponentInfoFromExtension(quorl::iComponentDatabase* db, const WString& source,
                                                quorl::iPropertyCollection* map) {
  return wrap(u"GetComponentInfoFromExtension", [&] {
    quorl::ReaderChoice choice = quorl::chooseReaderForSource(*db, source, *map);
    componentName_ = choice.componentName;
    underlyingInfo_ = choice.info;
    notFoundReason_ = choice.notFoundReason;
    return static_cast<bool>(underlyingInfo_);
  });
}

quorl::ComponentState CFileReader::processRecord(quorl::iContext* ctx, quorl::iDataRecord* record) {
  if (!underlyingReader_)
    throw quorl::Exception(u"Process() called without the component being created.  Contact Korvath");
  // Unlike the other calls, this one also passes the record and the overlay, which is a member so
  // that it can serve the following records too.
  quorl::ContextParamsPushPop current(ctx, underlyingInfo_.get(), record, parameterOverlay_);
  return underlyingReader_->onProcess(ctx, record);
}

void CFileReader::finalizeReader(quorl::iContext* ctx) {
  // Without a reader there is nothing to forward, so finalizing after a failed or absent
  // initialisation only clears the members.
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

// Runs onInitialize itself, so the caller need not do so first, and the index interface tested
// afterwards is that of the reader just chosen.
void CFileReader::createIndex(quorl::iContext* ctx, const quorl::Array<WString>& keyNames, bool caseSensitive,
                              const quorl::ClassTag& keyType, bool flag, bool listType) {
  wrap(u"createIndex", [&] {
    onInitialize(ctx);
    if (!underlyingIndex_) noIndexedLookup();
    quorl::ContextParamsPushPop current(ctx, underlyingInfo_.get());
    underlyingIndex_->createIndex(ctx, keyNames, caseSensitive, keyType, flag, listType);
  });
}

// Answers false, leaving the tables untouched, when the chosen reader offers no schema interface.
bool CFileReader::describeSchema(quorl::iContext* ctx, std::vector<quorl::SchemaTable>& tables) {
  return wrap(u"describeSchema", [&] {
    auto* schema = quorl::as<quorl::iSchemaSource>(underlyingReader_.operator->());
    if (!schema) return false;
    quorl::ContextParamsPushPop current(ctx, underlyingInfo_.get());
    return schema->describeSchema(ctx, tables);
  });
}

// Takes no context, so the look-up runs without the underlying parameters being put in force.
// createIndex has to come first.
int CFileReader::getDataByKey(quorl::iPropertyCollection* key,
                              quorl::Array<quorl::Ptr<quorl::iDataRecord>>& out) {
  return wrap(u"getDataByKey", [&] {
    if (!underlyingIndex_) noIndexedLookup();
    return underlyingIndex_->getDataByKey(key, out);
  });
}
