#pragma once
// `dravelin join MAIN-STAGE --lookup LOOKUP-STAGE --key NAME[,NAME] [--left] [--all-matches]
// [--key-type text|number] [--index-dir DIR]`: the lookup component builds its index
// (createIndex), then every record of the main stage is looked up with getNextDataByKey and
// printed merged with its match, or with each of its matches.

#include <string>
#include <vector>

#include "pipeline.h"
#include "quorl/component_database.h"
#include "quorl/component_library.h"

namespace dravelin {

class RecordOutput;

enum class KeyType { kText, kNumber };

struct JoinOptions {
  Stage main;
  Stage lookup;
  std::vector<std::string> keys;
  bool left = false;                 // main records without a match pass alone
  bool allMatches = false;           // one output record per match instead of the first match only
  KeyType keyType = KeyType::kText;  // number: keys compare as numbers (1, 1.0 and 01 match)
  std::string indexDirectory;        // where index files go; empty: beside the lookup's source
};

/// Parses the words after `join` (global options already taken). Throws UsageError.
JoinOptions parseJoinArguments(const std::vector<std::string>& args);

/// Runs the join, writing every merged record to output; answers the exit code (0). Throws
/// UsageError for a lookup component without keyed lookup and passes component failures on.
int runJoin(const quorl::ComponentLibrary& library, const JoinOptions& options, RecordOutput& output,
            quorl::CComponentDatabase* database, quorl::HostSettings settings = {});

}  // namespace dravelin
