/*
 * Turns the join properties of a run into JoinSettings, starting from the defaults so nothing
 * survives from an earlier call. The index switch decides whether the rest is read at all. A throw
 * leaves settings partly filled.
 */
#include "readers/datacache/cache_join_parameters.h"

#include "quorl/util.h"

namespace kex::datacache {

namespace {

// A missing property or value gives empty text, which matches none of the choices below.
quorl::WString textOf(const quorl::iProperty* p) {
  return p && p->getValue() ? quorl::util::trimBlanks(p->getValue()->getString()) : quorl::WString();
}

}  // namespace

void readJoinParameters(quorl::iPropertyCollection* params, JoinSettings& settings) {
  settings = JoinSettings{};
  settings.indexCreation =
      quorl::util::getBoolParam(params, u"Create Index for Join", settings.indexCreation);
  if (!settings.indexCreation) return;

  if (const quorl::iProperty* p = quorl::util::findParameter(params, u"JoinUsing")) {
    quorl::Array<quorl::WString> pieces;
    quorl::util::expandTextValue(p, quorl::WString(u","), pieces, true);
    // Empty pieces are dropped, so a list of nothing else throws below.
    for (quorl::WString& piece : pieces)
      if (!piece.empty()) settings.names.push_back(std::move(piece));
  }
  if (settings.names.empty())
    throw quorl::Exception(u"Create index must have at least one %ls property value", u"JoinUsing");

  // Required despite the default keyType: absent or blank text ends in the exception.
  const quorl::WString type = textOf(quorl::util::findParameter(params, u"JoinPropertyType"));
  if (type.equalsAscii("IsNumeric", true))
    settings.keyType = &quorl::DoubleValue::classTag();
  else if (type.equalsAscii("IsText", true))
    settings.keyType = &quorl::StringValue::classTag();
  else if (type.equalsAscii("IsDate", true))
    settings.keyType = &quorl::DateTimeValue::classTag();
  else
    throw quorl::BadParameterException(quorl::WString(u"JoinPropertyType"), type);

  // Optional: absent keeps UseFirstDefinedValue, but present and blank throws.
  if (const quorl::iProperty* p = quorl::util::findParameter(params, u"JoinUsingListType")) {
    const quorl::WString list = textOf(p);
    if (list.equalsAscii("UseFirstDefinedValue", true))
      settings.listType = true;
    else if (list.equalsAscii("UseAllValues", true))
      settings.listType = false;
    else
      throw quorl::BadParameterException(quorl::WString(u"JoinUsingListType"), list);
  }
  // The property is the inverse of the field, so both default and result are negated: unset,
  // IgnoreCase is true and caseSensitive stays false.
  settings.caseSensitive = !quorl::util::getBoolParam(params, u"IgnoreCase", !settings.caseSensitive);
}

}  // namespace kex::datacache
