/*
 * Checks the names of given parameters against those a component knows and offers near spellings
 * for the rest. checkParameterNames finds the definition and fills a KnownNames with the common
 * names, the declared parameters and the defaults; for a reader that passes its work on it also
 * adds those of the reader that chosenReader predicts. Names not found there come back as
 * UnknownParameter, whose message builds the text to show.
 */
#include "quorl/parameter_check.h"

#include <algorithm>

#include "quorl/constants.h"
#include "quorl/edit_distance.h"
#include "quorl/reader_choice.h"
#include "quorl/util.h"

namespace quorl {

namespace {

// ProgIDs of readers that hand work to another reader, whose parameters must then be accepted too.
const char* const kPassingOnReaders[] = {"Korvath.FileReader.1", "Korvath.MultipleSourceReader.1"};

// The most edits a suggestion may be away: one for short names, about a third of longer ones.
std::size_t suggestionReach(std::size_t length) { return std::clamp<std::size_t>(length / 3, 1, 3); }

class KnownNames {
 public:
  // The first spelling added is the one suggested later; the list stays free of names that differ
  // in case only.
  void add(const WString& name) {
    for (const WString& k : names_)
      if (k.equalsNoCase(name)) return;
    names_.add(name);
  }
  void addDefinition(const iComponentInfo& info) {
    Array<WString> declared;
    info.getParameterNames(declared);
    for (const WString& n : declared) add(n);
    if (iPropertyCollection* defaults = const_cast<iComponentInfo&>(info).getParameters())
      for (std::size_t i = 0; i < defaults->getCount(); ++i) add(defaults->getPropertyAt(i)->getName());
  }
  bool knows(const WString& name) const {
    for (const WString& k : names_)
      if (k.equalsNoCase(name)) return true;
    return false;
  }
  // Gives up to three names, all at the smallest distance found. For "SortSource", 10 letters, the
  // reach is 10 / 3 = 3 edits, and "SortSources" is 1 away; a name 2 away would then be left out.
  // The stable sort keeps equally near names in the order they were added.
  Array<WString> closest(const WString& name) const {
    std::vector<std::pair<std::size_t, const WString*>> near;
    const std::size_t reach = suggestionReach(name.size());
    for (const WString& k : names_) {
      const std::size_t d = editDistance(WString::view(name), WString::view(k));
      if (d <= reach) near.emplace_back(d, &k);
    }
    std::stable_sort(near.begin(), near.end(), [](auto& x, auto& y) { return x.first < y.first; });
    Array<WString> out;
    for (auto& [d, k] : near) {
      if (out.size() == 3 || d > near.front().first) break;
      out.add(*k);
    }
    return out;
  }

 private:
  Array<WString> names_;
};

WString textOf(iPropertyCollection& given, const char16_t* name) {
  WString out;
  util::findStringParam(&given, name, out);
  return util::trimBlanks(out);
}

// The reader a file reader passes on to, as the file reader chooses it.
const CComponentInfo* chosenReader(CComponentDatabase& db, iPropertyCollection& given,
                                   const iComponentInfo& fileReader) {
  // The file reader's own defaults apply below what was given.
  auto setting = [&](const char16_t* name) {
    // A given setting counts even when its text is empty; the default applies only when the name
    // is absent.
    if (util::findParameter(&given, name)) return textOf(given, name);
    WString out;
    util::findStringParam(const_cast<iComponentInfo&>(fileReader).getParameters(), name, out);
    return util::trimBlanks(out);
  };
  const WString useExtension = setting(u"UseSourceExtension");
  if (useExtension.empty() || StringValue(useExtension).getBoolean()) {
    // The reader the file reader will choose for the source's kind; a source it cannot choose
    // one for fails when it runs, whatever the names.
    if (iPropertyCollection* map = db.getMap(KVR_ReaderExtensionMap)) {
      // A choice that throws or leads to no stored definition falls through to the named fallback
      // below.
      try {
        ReaderChoice choice = chooseReaderForSource(db, setting(KVR_Source), *map);
        if (choice.info)
          if (const CComponentInfo* info = db.lookup(choice.componentName)) return info;
      } catch (const Exception&) {
      }
    }
  }
  // DefaultComponent is asked first, and SourceComponent only when that is empty.
  WString fallback = setting(u"DefaultComponent");
  if (fallback.empty()) fallback = setting(u"SourceComponent");
  return fallback.empty() ? nullptr : db.lookup(fallback);
}

}  // namespace

const Array<WString>& commonParameterNames() {
  static const Array<WString> kNames = {
      WString(KVR_Source),
      WString(KVR_Maximum),
      WString(u"SourceTag"),
      WString(u"SortSources"),
      WString(KVR_ComponentGUID),
      WString(u"Component Path"),
      WString(KVR_ComponentCheckpoint),
      WString(KVR_JobId),
      WString(u"Protocol Path"),
      WString(u"ProtocolGUID"),
  };
  return kNames;
}

// Three suggestions A, B and C read 'A', 'B' or 'C'?: the first piece opens a quote, each later
// piece closes one and opens the next, and the final one closes the last.
std::string UnknownParameter::message() const {
  std::string m = "unknown parameter '" + toUtf8(name) + "'";
  for (std::size_t i = 0; i < closestKnown.size(); ++i) {
    m += i == 0 ? "; did you mean '" : (i + 1 == closestKnown.size() ? "' or '" : "', '");
    m += toUtf8(closestKnown[i]);
  }
  if (!closestKnown.empty()) m += "'?";
  return m;
}

ParameterCheck checkParameterNames(CComponentDatabase& db, const std::string& component,
                                   iPropertyCollection& given) {
  ParameterCheck check;
  const WString wide = fromUtf8(component);
  Ptr<iComponentInfo> copy;
  const iComponentInfo* info = db.lookup(wide);
  // A definition found by ProgID comes back as a copy, so copy must stay alive for as long as info
  // is used.
  if (!info) {
    copy = db.findComponentByProgId(NString(component));
    info = copy.get();
  }
  // For an unknown component checked is not set, so the caller can tell this from a check that
  // found no unknown names.
  if (!info) return check;
  check.checked = true;
  KnownNames known;
  for (const WString& n : commonParameterNames()) known.add(n);
  known.addDefinition(*info);
  check.definitionPaths.add(db.pathOf(info));
  const bool passesOn = std::any_of(std::begin(kPassingOnReaders), std::end(kPassingOnReaders),
                                    [&](const char* id) { return info->getProgId() == NString(id); });
  if (passesOn) {
    if (const CComponentInfo* reader = chosenReader(db, given, *info)) {
      known.addDefinition(*reader);
      check.definitionPaths.add(db.pathOf(reader));
    }
  }
  for (std::size_t i = 0; i < given.getCount(); ++i) {
    const WString& name = given.getPropertyAt(i)->getName();
    if (known.knows(name)) continue;
    check.unknown.push_back(UnknownParameter{name, known.closest(name)});
  }
  return check;
}

// The values are passed along as well, since the choice of the reader depends on them.
ParameterCheck checkParameterNames(CComponentDatabase& db, const std::string& component,
                                   const std::vector<std::pair<std::string, std::string>>& given) {
  auto collection = CPropertyCollection::newInstance();
  for (auto& [name, value] : given) collection->setString(fromUtf8(name), fromUtf8(value));
  return checkParameterNames(db, component, *collection);
}

// Only A to Z are folded, so the bytes of other UTF-8 letters stay as they are.
std::string parameterNameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

}  // namespace quorl
