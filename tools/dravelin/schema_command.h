#pragma once
// `dravelin schema FILE|COMPONENT [NAME=VALUE ...]`: the source's schema as one JSON object.

#include "commands.h"

namespace dravelin {

/// Prints the schema of the one source stage the words name (a file: the file reader on it).
int schemaCommand(CommandContext& c);

}  // namespace dravelin
