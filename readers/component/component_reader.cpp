/*
 * Turns component definitions, from a component database or from XML definition files, into
 * records: one per component, folder entry or parameter. initialize settles where the items come
 * from and what is put out, and has to run before the first process call. Each process call fills
 * one record: when current_ is null, takeNextItem steps to the next item, then the output method
 * for the mode writes the properties. An output method releases current_ once its item is used up,
 * and that null is what makes the next call move on. A parameter mode keeps current_ and
 * parameterNames_ over several calls.
 */
#include "readers/component/component_reader.h"

#include "quorl/component_definition.h"
#include "quorl/constants.h"
#include "quorl/context.h"
#include "quorl/definition_file.h"
#include "quorl/object_transport_node.h"
#include "quorl/protocol_info.h"
#include "quorl/util.h"
#include "quorl/value_text.h"

KEX_COMPONENT_STATICS(CComponentReader)

using quorl::Ptr;
using quorl::WString;

namespace {

const WString kSourceIs = u"SourceIs";
const WString kOutputWhat = u"OutputWhat";
const WString kComponentPath = u"Component Path";

bool isPasswordType(const WString& type) { return type.equalsNoCase(WString(quorl::KVR_PasswordType)); }

void setBoolean(quorl::iPropertyCollection* props, const char16_t* name, bool v) {
  quorl::BooleanValue b(v);
  props->setValue(name, &b, 0);
}

}  // namespace

quorl::ComponentState CComponentReader::onInitialize(quorl::iContext* ctx) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, [&] { return initialize(ctx); });
}

quorl::ComponentState CComponentReader::onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) {
  return wrap(quorl::KVR_FunctionNameOnProcess, [&] { return process(ctx, record); });
}

// Lets go of the definition when a run stops halfway through an item. The collected lists stay
// until the next initialize clears them.
void CComponentReader::onFinalize(quorl::iContext*) { current_ = nullptr; }

void CComponentReader::releaseCurrent() { current_ = nullptr; }

// Resets the state of an earlier run, then reads the parameters in a fixed order: the source kind
// comes first because it picks the message for an empty source, and a folder mode may still change
// it further down.
quorl::ComponentState CComponentReader::initialize(quorl::iContext* ctx) {
  callCounter_ = parameterIndex_ = itemIndex_ = 0;
  current_ = nullptr;
  componentIdentifier_.clear();
  paramType_.clear();
  paramHelp_.clear();
  paramIdentifier_.clear();
  componentPaths_.clear();
  componentNames_.clear();
  parameterNames_.clear();
  xmlFiles_.clear();

  if (!ctx) quorl::throwNullDereference();
  quorl::iPropertyCollection* params = ctx->getParameters();
  // Stays in force when SourceIs is absent or holds a text other than "File" or "Directory";
  // unlike OutputWhat, an unknown text is no error here.
  sourceKind_ = kDatabaseComponent;
  WString text;
  if (quorl::util::findStringParam(params, kSourceIs, text)) {
    if (text.equalsAscii("File", true))
      sourceKind_ = kXmlFile;
    else if (text.equalsAscii("Directory", true))
      sourceKind_ = kXmlDirectory;
  }

  source_.clear();
  quorl::util::findStringParam(params, quorl::KVR_Source, source_);
  if (source_.empty()) {
    if (sourceKind_ == kXmlDirectory) throw quorl::Exception(u"No XML directory specified");
    if (sourceKind_ == kXmlFile) throw quorl::Exception(u"No source XML file specified");
    throw quorl::Exception(u"No component specified");
  }

  // 0 means no limit. A negative number wraps to a huge unsigned one (-1 becomes the largest
  // unsigned value), which in practice is no limit either.
  maximum_ = static_cast<unsigned>(quorl::util::getIntParam(params, quorl::KVR_Maximum, 0));

  outputMode_ = kComponents;
  if (quorl::util::findStringParam(params, kOutputWhat, text)) {
    bool folder = false;
    if (text.equalsAscii("Component", true)) {
      outputMode_ = kComponents;
    } else if (text.equalsAscii("FolderContents", true)) {
      outputMode_ = kFolderContents;
      folder = true;
    } else if (text.equalsAscii("FolderContentsAsComponents", true)) {
      // Differs from "Component" in the source alone: the records look the same, but the source
      // names a folder whose components are put out one by one.
      outputMode_ = kComponents;
      folder = true;
    } else if (text.equalsAscii("ComponentParameters", true) ||
               text.equalsAscii("ParametersAsRecords", true)) {
      outputMode_ = kParameters;
    } else if (text.equalsAscii("ComponentDataParameters", true)) {
      outputMode_ = kDataParameters;
    } else {
      throw quorl::BadParameterException(kOutputWhat, text);
    }
    // A folder mode changes a database source only. With SourceIs "Directory" and OutputWhat
    // "FolderContents" the kind stays kXmlDirectory, and the entries are XML files.
    if (folder && sourceKind_ == kDatabaseComponent) sourceKind_ = kDatabaseFolder;
  }

  switch (sourceKind_) {
    case kXmlFile:
    case kXmlDirectory:
      xmlFiles_.clear();
      // The files are gathered by takeNextItem on the first process call, so a directory without
      // XML files still answers kStateMore here and ends the run on that call.
      return quorl::kStateMore;
    case kDatabaseFolder: {
      quorl::iComponentDatabase* db = ctx->getComponentDatabase();
      componentPaths_.clear();
      componentNames_.clear();
      // Collected up front, so that a folder without components ends the run before any process
      // call.
      CollectComponentNames(db, source_);
      return componentPaths_.empty() ? quorl::kStateDone : quorl::kStateMore;
    }
    default:
      return quorl::kStateMore;
  }
}

// Walks the folder depth first, its own components before those of its subfolders. A path and its
// name are added together, because takeNextItem reads both arrays with one index. Folder "/A"
// holding x and a subfolder B holding y gives the paths "/A/x" and "/A/B/y", with the names x and
// y.
void CComponentReader::CollectComponentNames(quorl::iComponentDatabase* db, const WString& folder) {
  wrap(u"CollectComponentNames", [&] {
    if (!db) quorl::throwNullDereference();
    WString prefix = folder;
    // Keeps exactly one separator at the join: "/A" becomes "/A/", while "/" stays as it is and
    // does not lead to "//x". Subfolders are passed on without a trailing slash and get theirs
    // here.
    if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
    quorl::Array<WString> names;
    db->listFolder(folder, names, 0);
    for (const WString& name : names) {
      componentPaths_.add(prefix + name);
      componentNames_.add(name);
    }
    quorl::Array<WString> subfolders;
    db->listSubfolders(folder, subfolders);
    for (const WString& sub : subfolders) CollectComponentNames(db, prefix + sub);
  });
}

void CComponentReader::CollectXMLFiles(const WString& directory) {
  wrap(u"CollectXMLFiles", [&] {
    // A directory that walk_ declines adds nothing, nor does anything below it. takeNextItem
    // resets walk_ before the top call, not here, since this method calls itself and the state has
    // to last for the whole walk.
    if (!walk_.enter(directory)) return;
    const bool endsWithSeparator =
        !directory.empty() && (directory.back() == '/' || directory.back() == '\\');
    const WString prefix = endsWithSeparator ? directory : directory + WString(u"/");
    for (const ComponentXmlFiles::Entry& entry : ComponentXmlFiles::entries(directory)) {
      if (!entry.isDirectory) {
        if (ComponentXmlFiles::isXmlName(entry.name)) xmlFiles_.add(prefix + entry.name);
      } else if (!entry.name.equalsAscii(".") && !entry.name.equalsAscii("..")) {
        // "." and ".." are kept out of this branch, as they would lead back to this directory or
        // up to its parent.
        CollectXMLFiles(prefix + entry.name + WString(u"/"));
      }
    }
  });
}

void CComponentReader::CollectParameterNames(bool dataParameters) {
  wrap(u"CollectParameterNames", [&] {
    if (dataParameters)
      current_->getDataParameterNames(parameterNames_);
    else
      current_->getParameterNames(parameterNames_);
  });
}

// Steps to the next item and returns false when none is left. It sets itemPath_ for database items
// or itemFile_ for XML ones and leaves the other empty, which the output methods use to choose
// between the Path and File properties.
bool CComponentReader::takeNextItem(quorl::iContext* ctx) {
  itemPath_.clear();
  itemName_.clear();
  itemFile_.clear();
  switch (sourceKind_) {
    case kDatabaseComponent:
      // A single component is a list of one: the index is 0 on the first call and 1 from then on.
      if (itemIndex_ > 0) return false;
      itemPath_ = source_;
      break;
    case kDatabaseFolder:
      if (itemIndex_ >= componentPaths_.size()) return false;
      itemPath_ = componentPaths_[itemIndex_];
      itemName_ = componentNames_[itemIndex_];
      break;
    default: {
      // Builds the file list once, at the first item; a single file becomes a list of one, so that
      // both XML kinds share the code below.
      if (itemIndex_ == 0) {
        xmlFiles_.clear();
        if (sourceKind_ == kXmlDirectory) {
          walk_.reset();
          CollectXMLFiles(source_);
        } else {
          xmlFiles_.add(source_);
        }
      }
      if (itemIndex_ >= xmlFiles_.size()) return false;
      // The index moves on before the file is read, so a read that throws does not leave the index
      // on the same file.
      itemFile_ = xmlFiles_[itemIndex_++];
      Ptr<quorl::CComponentInfo> read =
          quorl::DefinitionFileReader::readComponentFile(quorl::toUtf8(itemFile_));
      current_ = quorl::as<quorl::iComponentInfo>(read.get());
      itemName_ = current_->getName();
      return true;
    }
  }
  // A folder listing needs just the path and name collected earlier, so the definition is not
  // looked up and current_ stays null. Each process call then takes a new entry.
  if (outputMode_ != kFolderContents) {
    quorl::iComponentDatabase* db = ctx->getComponentDatabase();
    if (!db) quorl::throwNullDereference();
    current_ = db->findComponent(itemPath_);
    if (!current_)
      throw quorl::Exception(u"Component search failed looking for '%ls' in the database", itemPath_.c_str());
    itemName_ = current_->getName();
    // Puts the path among the definition's own parameters, from where it reaches the copy that
    // outputComponent hands out. The parameter listing goes without it, as it reports the
    // definition's values themselves.
    if (outputMode_ != kParameters) current_->getParameters()->setString(kComponentPath, itemPath_, 0);
  }
  ++itemIndex_;
  return true;
}

quorl::ComponentState CComponentReader::process(quorl::iContext* ctx, quorl::iDataRecord* record) {
  if (!record) quorl::throwNullDereference();
  // Counts calls, not records that pass: a component without parameters uses one up too. With a
  // maximum of 2, the third call ends the run.
  if (maximum_ != 0) {
    if (callCounter_ >= maximum_) {
      record->setOutcome(0);
      return quorl::kStateDone;
    }
    ++callCounter_;
  }
  // The caller may refill one record call after call, and outputComponent alone sets a node, so an
  // old one must not linger in the other modes.
  record->setNode(nullptr);
  // A current_ that is still set means the item has parameters left to put out.
  if (!current_) {
    if (!takeNextItem(ctx)) {
      record->setOutcome(0);
      return quorl::kStateDone;
    }
  }
  switch (outputMode_) {
    case kFolderContents:
      return outputFolderEntry(record);
    case kParameters:
      return outputParameter(record);
    case kDataParameters:
      return outputDataParameter(record);
    default:
      return outputComponent(ctx, record);
  }
}

// Gives one of two fixed texts, so the output shows whether a password is set without showing it.
// The first text alone decides: a list of "" and "x" counts as empty. Overwrites values_, so
// callers must not expect its earlier contents to survive.
const char16_t* CComponentReader::obscuredPassword(const quorl::Value* value) {
  quorl::valueToStringArray(value, values_);
  const auto& texts = values_.getArray();
  return texts.empty() || texts[0].empty() ? quorl::KVR_ObscuredPasswordText
                                           : quorl::KVR_QuorlScriptObscuredPasswordText;
}

// Works on a copy, so that current_ keeps its real values. A password parameter without a stored
// property gets a replacement text as well, the one for an absent value being chosen by
// obscuredPassword.
Ptr<quorl::iComponentInfo> CComponentReader::withoutPasswords() {
  Ptr<quorl::iComponentInfo> copy = current_->copyInfo();
  quorl::Array<WString> names;
  copy->getParameterNames(names);
  quorl::iPropertyCollection* values = copy->getParameters();
  for (const WString& name : names) {
    WString type, help, identifier;
    unsigned flags = 0;
    if (!copy->getParameterInfo(name, type, flags, help, identifier) || !isPasswordType(type)) continue;
    quorl::iProperty* p = values->findProperty(name);
    values->setString(name, obscuredPassword(p ? p->getValue() : nullptr), 0);
  }
  return copy;
}

quorl::ComponentState CComponentReader::outputComponent(quorl::iContext* ctx, quorl::iDataRecord* record) {
  Ptr<quorl::CObjectTransportNode> node = quorl::CObjectTransportNode::newInstance();
  // The record carries the definition, but never a password in the clear.
  Ptr<quorl::iComponentInfo> carried = withoutPasswords();
  node->SetObject(carried.get());
  node->setClassName(quorl::KVR_ComponentTransportClassName);
  record->setNode(quorl::as<quorl::iNode>(node.get()));
  record->setOutcome(1);
  quorl::iPropertyCollection* props = record->getProperties();
  props->setString(u"Name", itemName_, 0);
  // For a single component this is the source's resolved path; when there is no database or the
  // path does not resolve, the property is left out.
  if (sourceKind_ == kDatabaseComponent || sourceKind_ == kDatabaseFolder) {
    quorl::iComponentDatabase* db = ctx->getComponentDatabase();
    WString resolved;
    if (db && db->resolvePath(source_, resolved, false)) props->setString(u"Path", resolved, 0);
  } else if (!itemFile_.empty()) {
    props->setString(u"File", itemFile_, 0);
  }
  // Replaces the folder's path set above with the item's own: for source "/A" and item "/A/B/y"
  // the record says "/A/B/y".
  if (sourceKind_ == kDatabaseFolder) props->setString(u"Path", itemPath_, 0);
  releaseCurrent();
  return quorl::kStateMore;
}

// Leaves the outcome unmarked, which StageRun counts as passed. It answers kStateMore even for the
// last entry; the end shows on the next call, when takeNextItem finds nothing.
quorl::ComponentState CComponentReader::outputFolderEntry(quorl::iDataRecord* record) {
  quorl::iPropertyCollection* props = record->getProperties();
  props->setString(u"Name", itemName_, 0);
  if (!itemPath_.empty()) props->setString(u"Path", itemPath_, 0);
  if (!itemFile_.empty()) props->setString(u"File", itemFile_, 0);
  releaseCurrent();
  return quorl::kStateMore;
}

// Puts out one parameter per call. An empty parameterNames_ marks the start of a component, so the
// names are fetched then and kept until the last one is done. A component with none yields a
// record with outcome 0 and kStateMore: that record is dropped, but the run goes on to the next
// item.
quorl::ComponentState CComponentReader::outputParameter(quorl::iDataRecord* record) {
  if (parameterNames_.empty()) {
    parameterIndex_ = 0;
    CollectParameterNames(false);
    if (parameterNames_.empty()) {
      releaseCurrent();
      record->setOutcome(0);
      return quorl::kStateMore;
    }
  }
  const WString name = parameterNames_[parameterIndex_];
  unsigned flags = 0;
  if (current_->getParameterInfo(name, paramType_, flags, paramHelp_, paramIdentifier_)) {
    quorl::iPropertyCollection* props = record->getProperties();
    quorl::iPropertyCollection* definitionValues = current_->getParameters();
    props->setString(u"Name", name, 0);
    props->setString(u"Type", paramType_, 0);
    props->setString(u"Help", paramHelp_, 0);
    props->setString(u"Guid", paramIdentifier_, 0);
    // Each mask leaves either zero or a set bit, and the conversion to bool makes any set bit
    // true.
    setBoolean(props, u"Visible", flags & quorl::kParamVisible);
    setBoolean(props, u"Required", flags & quorl::kParamRequired);
    setBoolean(props, u"Hidden", flags & quorl::kParamHidden);
    setBoolean(props, u"MultiSelect", flags & quorl::kParamMultiSelect);
    setBoolean(props, u"Infrastructure",
               quorl::CComponentInfo::isInfrastructureParam(name) ||
                   quorl::CProtocolInfo::isInfrastructureParam(name));

    quorl::iParameter* parameter = current_->getParameter(name);
    setBoolean(props, u"UserImpl", parameter && parameter->getImplementationKind() == 1);
    // Read from the definition once and kept for the component's remaining parameters; if nothing
    // is found it stays empty and the next parameter looks again.
    if (componentIdentifier_.empty())
      if (quorl::iProperty* id = definitionValues->findProperty(quorl::KVR_ComponentGUID))
        if (id->getValue()) componentIdentifier_ = id->getValue()->getString();
    setBoolean(props, u"BaseImpl", parameter && parameter->isBaseImplementation(componentIdentifier_));

    quorl::iProperty* stored = definitionValues->findProperty(name);
    const quorl::Value* value = stored ? stored->getValue() : nullptr;
    if (isPasswordType(paramType_)) {
      props->setString(u"Values", obscuredPassword(value), 0);
    } else {
      quorl::valueToStringArray(value, values_);
      props->setValue(u"Values", &values_, 0);
    }
    current_->getLegalValues(name, values_.getArray());
    props->setValue(u"LegalValues", &values_, 0);

    auto* group = quorl::as<quorl::iGroupParameter>(parameter);
    // Without this, a parameter that is not a group would report the legal values above as its
    // members.
    values_.clear();
    if (group) group->getMembers(values_.getArray());
    props->setValue(u"GroupMembers", &values_, 0);
    // Members can exist only if group is not null, so the first test also guards the call. A group
    // without members therefore reports false, even if expanded.
    setBoolean(props, u"GroupExpanded", !values_.getArray().empty() && group->isExpanded());
    values_.clear();
    if (parameter) parameter->getGroupParents(values_.getArray());
    props->setValue(u"GroupParent", &values_, 0);
  }
  // With three parameters the index reaches 3 after the third call. The names, the definition and
  // the identifier then go together; names left behind would be applied to the next component.
  if (++parameterIndex_ >= parameterNames_.size()) {
    parameterNames_.clear();
    releaseCurrent();
    componentIdentifier_.clear();
  }
  return quorl::kStateMore;
}

// Follows the same one-per-call scheme as outputParameter, but over the data parameters and with
// just name and value. The value goes out as stored, where outputParameter first turns it into an
// array of texts; passwords are replaced in both.
quorl::ComponentState CComponentReader::outputDataParameter(quorl::iDataRecord* record) {
  if (parameterNames_.empty()) {
    parameterIndex_ = 0;
    CollectParameterNames(true);
    if (parameterNames_.empty()) {
      releaseCurrent();
      record->setOutcome(0);
      return quorl::kStateMore;
    }
  }
  const WString name = parameterNames_[parameterIndex_];
  quorl::iPropertyCollection* props = record->getProperties();
  props->setString(u"Name", name, 0);
  const quorl::Value* value = current_->getParameters()->getProperty(name)->getValue();
  WString type, help, identifier;
  unsigned flags = 0;
  if (current_->getParameterInfo(name, type, flags, help, identifier) && isPasswordType(type))
    props->setString(u"Values", obscuredPassword(value), 0);
  else
    props->setValue(u"Values", value, 0);
  if (++parameterIndex_ >= parameterNames_.size()) {
    releaseCurrent();
    parameterNames_.clear();
  }
  return quorl::kStateMore;
}
