/*
 * Holds one component's definition: its declared parameters and, beside them, the values they
 * start with. declareParameter feeds both, while setIdentifier and values set directly reach
 * params_ alone, so a value can exist without a declaration. Name lookups on the declarations
 * share findDeclared, and copyInfo gives callers a definition whose values are their own.
 */
#include "quorl/component_definition.h"

#include "quorl/constants.h"
#include "quorl/util.h"

namespace quorl {

const ClassTag& CComponentInfo::classTag() {
  static const ClassTagDecl tag("quorl.CComponentInfo");
  return tag;
}

CComponentInfo::CComponentInfo() : params_(make<CPropertyCollection>()) {}

void* CComponentInfo::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == CComponentInfo::classTag()) return this;
  return iComponentInfo::_SeekClassIdentity(tag);
}

bool CComponentInfo::isInfrastructureParam(const WString& name) {
  static const char16_t* const kNames[] = {KVR_ComponentGUID, u"Component Path", KVR_ComponentCheckpoint};
  for (const char16_t* n : kNames)
    if (name == WString(n)) return true;
  return false;
}

void CComponentInfo::setIdentifier(const WString& id) {
  identifier_ = id;
  // The identifier is also a value of the definition, where the host's tools look for it.
  if (id.empty())
    params_->removeProperty(KVR_ComponentGUID);
  else
    params_->setString(KVR_ComponentGUID, id, 0);
}

void CComponentInfo::getParameterNames(Array<WString>& out) const {
  out.clear();
  for (const auto& p : declared_) out.add(p->info().name);
}

// Lists what params_ holds, so undeclared values, such as the one setIdentifier stores, appear
// here but not in getParameterNames.
void CComponentInfo::getDataParameterNames(Array<WString>& out) const {
  out.clear();
  for (std::size_t i = 0; i < params_->getCount(); ++i) out.add(params_->getPropertyAt(i)->getName());
}

const CParameter* CComponentInfo::findDeclared(const WString& name) const {
  for (const auto& p : declared_)
    if (p->info().name == name) return p.get();
  for (const auto& p : declared_)
    if (p->info().name.equalsNoCase(name)) return p.get();
  return nullptr;
}

// On an unknown name the output arguments are left as they were.
bool CComponentInfo::getParameterInfo(const WString& name, WString& type, unsigned& flags, WString& help,
                                      WString& identifier) const {
  const CParameter* p = findDeclared(name);
  if (!p) return false;
  type = p->info().type;
  flags = p->info().flags;
  help = p->info().help;
  identifier = p->info().identifier;
  return true;
}

bool CComponentInfo::getLegalValues(const WString& name, Array<WString>& out) const {
  out.clear();
  const CParameter* p = findDeclared(name);
  if (!p) return false;
  out = p->info().legalValues;
  return true;
}

iParameter* CComponentInfo::getParameter(const WString& name) const {
  return const_cast<CParameter*>(findDeclared(name));
}

// The values are copied, but both definitions hold the same CParameter objects. That works because
// declareParameter puts a new object in place of the old one and does not change it.
Ptr<iComponentInfo> CComponentInfo::copyInfo() const {
  Ptr<CComponentInfo> c = make<CComponentInfo>();
  c->name_ = name_;
  c->identifier_ = identifier_;
  c->description_ = description_;
  c->progId_ = progId_;
  c->params_ = params_->copy();
  c->declared_ = declared_;
  c->modelXml_ = modelXml_;
  c->sourceFile_ = sourceFile_;
  return c;
}

// Several texts make a string array whatever the type says; the type is consulted for a single
// text only. With no text the result is null, which declareParameter turns into an empty entry.
Ptr<Value> CComponentInfo::makeDefaultValue(const WString& type, const Array<WString>& texts) {
  if (texts.empty()) return nullptr;
  if (texts.size() > 1) return make<StringArrayValue>(texts);
  const WString& t = texts[0];
  switch (util::getVariableType(type)) {
    case kBooleanType:
      return make<BooleanValue>(StringValue(t).getBoolean());
    case kIntegerType:
      return make<IntegerValue>(util::stringToInteger(t, true));
    case kDoubleType:
      return make<DoubleValue>(StringValue(t).getDouble());
    default:
      return make<StringValue>(t);
  }
}

void CComponentInfo::declareParameter(ParameterInfo info) {
  // The value must be made before info is moved into the CParameter below.
  Ptr<Value> v = makeDefaultValue(info.type, info.defaultValues);
  if (v)
    params_->adoptValue(info.name, v);
  else
    params_->defineEmpty(info.name, 0);
  // A second declaration of the same name, compared exactly, takes over the place of the first, so
  // the order of parameters stays.
  for (auto& p : declared_) {
    if (p->info().name == info.name) {
      p = make<CParameter>(std::move(info));
      return;
    }
  }
  declared_.add(make<CParameter>(std::move(info)));
}

}  // namespace quorl
