/*
 * Prints what the component database holds, either as an indented tree of folders or as the
 * details of one definition. listComponents checks the folder and leaves the walk to listFolder,
 * which calls itself for each subfolder. describeComponent finds one definition, says which runs
 * its defaults apply to, then prints type, flags, default, legal values and help of each
 * parameter. Both write to stdout and throw UsageError for a name the database does not have.
 */
#include "database_commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "command_line.h"
#include "runner_locations.h"

namespace dravelin {

namespace {

std::string narrow(const quorl::WString& w) { return quorl::toUtf8(w); }

// Joins the words of the set bits: required and multi-select together give "required,
// multi-select". Bits without a word here are left out.
std::string flagText(unsigned flags) {
  std::string s;
  auto add = [&](unsigned bit, const char* word) {
    if (!(flags & bit)) return;
    if (!s.empty()) s += ", ";
    s += word;
  };
  add(quorl::kParamRequired, "required");
  add(quorl::kParamVisible, "visible");
  add(quorl::kParamMultiSelect, "multi-select");
  add(quorl::kParamHidden, "hidden");
  return s;
}

// Subfolders come first, each followed by its own contents two spaces further in, then the
// folder's own components.
void listFolder(quorl::CComponentDatabase& db, const quorl::WString& folder, int depth) {
  quorl::Array<quorl::WString> names, subfolders;
  db.listFolder(folder, names, 0);
  db.listSubfolders(folder, subfolders);
  std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  for (const auto& sub : subfolders) {
    std::printf("%s%s/\n", indent.c_str(), narrow(sub).c_str());
    quorl::WString path = folder;
    // The root already ends in '/', so "/" and "A" give "/A", not "//A"; "/A" and "B" give "/A/B".
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(sub);
    listFolder(db, path, depth + 1);
  }
  for (const auto& name : names) {
    quorl::WString path = folder;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    // A name that lookup does not find is still listed, with an empty ProgID column.
    const quorl::CComponentInfo* info = db.lookup(path);
    std::printf("%s%s\t%s\n", indent.c_str(), narrow(name).c_str(), info ? info->getProgId().c_str() : "");
  }
}

}  // namespace

std::string databaseLocation(const std::string& option) {
  return databaseLocation(option, programDirectory());
}

int listComponents(quorl::CComponentDatabase& db, const std::string& folder) {
  quorl::WString f = quorl::fromUtf8(folder.empty() ? "/" : folder);
  // Checked up front so that a mistyped folder is a usage error and not an empty listing.
  if (!db.hasFolder(f)) throw UsageError("the component database has no folder '" + folder + "'");
  listFolder(db, f, 0);
  return 0;
}

int describeComponent(quorl::CComponentDatabase& db, const std::string& component) {
  auto info = findDefinition(db, component);
  if (!info) throw UsageError("the component database has no component '" + component + "'");
  std::printf("%s  (%s)\n", narrow(info->getName()).c_str(), info->getProgId().c_str());
  if (!info->getIdentifier().empty()) std::printf("identifier: %s\n", narrow(info->getIdentifier()).c_str());
  // Which runs get the defaults below: by the definition's name, path or identifier always; by
  // the ProgID when this is the definition the ProgID finds.
  const quorl::WString path = db.pathOf(info.get());
  const auto byProgId = db.findComponentByProgId(info->getProgId());
  const quorl::WString progIdPath = byProgId ? db.pathOf(byProgId.get()) : quorl::WString();
  // Several definitions can share a ProgID, but a search by ProgID answers one. Paths are compared
  // to see whether it is this one; if not, the other's path is printed, since its defaults are
  // used then.
  if (!info->getProgId().empty() && progIdPath == path)
    std::printf("defaults apply: when run by '%s' or by '%s'\n", narrow(info->getName()).c_str(),
                info->getProgId().c_str());
  else
    std::printf("defaults apply: when run by '%s' (by '%s' those of '%s' apply)\n",
                narrow(info->getName()).c_str(), info->getProgId().c_str(), narrow(progIdPath).c_str());
  quorl::Array<quorl::WString> names;
  info->getParameterNames(names);
  if (names.empty()) std::printf("no parameters\n");
  for (const auto& name : names) {
    quorl::WString type, help, id;
    unsigned flags = 0;
    if (!info->getParameterInfo(name, type, flags, help, id)) continue;
    std::printf("\n  %s", narrow(name).c_str());
    if (!type.empty()) std::printf("  [%s]", narrow(type).c_str());
    std::string f = flagText(flags);
    if (!f.empty()) std::printf("  (%s)", f.c_str());
    std::printf("\n");
    if (quorl::iProperty* p = info->getParameters() ? info->getParameters()->findProperty(name) : nullptr) {
      std::string def;
      // A property can hold several values; they are joined as "a, b", and those without a text
      // form are skipped.
      for (std::size_t i = 0; i < p->getValueCount(); ++i) {
        quorl::WString t;
        if (p->getValueAt(i) && p->getValueAt(i)->findString(t)) def += (def.empty() ? "" : ", ") + narrow(t);
      }
      // Replaces the whole joined text, even an empty one, so the output shows neither the length
      // nor the number of values.
      if (type.equalsAscii("Password", true)) def = "********";  // a stored secret is never shown
      if (!def.empty()) std::printf("    default: %s\n", def.c_str());
    }
    quorl::Array<quorl::WString> legal;
    if (info->getLegalValues(name, legal) && !legal.empty()) {
      std::string l;
      for (const auto& v : legal) l += (l.empty() ? "" : ", ") + narrow(v);
      std::printf("    legal values: %s\n", l.c_str());
    }
    if (!help.empty()) std::printf("    %s\n", narrow(help).c_str());
  }
  return 0;
}

}  // namespace dravelin
