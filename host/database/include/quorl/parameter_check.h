#pragma once
// The check of the parameter names a host is given for a component against what the component's
// definition in the database declares. A component runs with whatever names it is given and
// reads only those it knows, so a misspelt name ("Delimeter") would otherwise pass unnoticed.
//
// Names are compared as keywords: whole, folding only the letters A to Z. The known names of a
// component are the parameters its definition declares or gives a default, plus the host's
// common parameters (commonParameterNames). The file reader and the multiple source reader pass
// their parameters on to the reader they choose for the source (by the source's extension
// through the database's "ReaderExtensionMap", as they do, else their "DefaultComponent"), so
// the names of that reader's definition are known for them too. A component without a
// definition in the database is not checked.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorl/component_database.h"

namespace quorl {

struct UnknownParameter {
  WString name;                 // as given
  Array<WString> closestKnown;  // the nearest known names (by edit distance), best first; may be empty
  /// "unknown parameter 'Delimeter'; did you mean 'Delimiter'?" (UTF-8).
  std::string message() const;
};

struct ParameterCheck {
  /// False when the database holds no definition for the component: nothing was checked.
  bool checked = false;
  /// The definitions whose names were known: the component's, then the reader it passes on to.
  Array<WString> definitionPaths;
  std::vector<UnknownParameter> unknown;  // in the order given
};

/// Checks the names of given (the parameters as the host will hand them over; the "Source"
/// value chooses the reader of the file readers) for the component, named by ProgID or by a
/// definition's path, name or identifier.
ParameterCheck checkParameterNames(CComponentDatabase& db, const std::string& component,
                                   iPropertyCollection& given);
/// The same for parameters given as texts: (name, value) in UTF-8, in the order given.
ParameterCheck checkParameterNames(CComponentDatabase& db, const std::string& component,
                                   const std::vector<std::pair<std::string, std::string>>& given);

/// A parameter name (UTF-8) as a key that names comparing equal as keywords share: the letters A to
/// Z folded, every other byte kept (UTF-8 holds those letters' bytes nowhere else).
std::string parameterNameKey(std::string_view name);

/// The parameters every component may be given whatever its definition says: those the host
/// and the reader base read ("Source", "Maximum", "SourceTag", "SortSources") and those the
/// host sets itself ("ComponentGUID", "Component Path", "ComponentCheckpoint", "JobId",
/// "Protocol Path", "ProtocolGUID").
const Array<WString>& commonParameterNames();

}  // namespace quorl
