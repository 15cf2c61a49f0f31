/*
 * Builds the one message form that errors and warnings share, with "transport file" in place of an
 * empty source name.
 */
#include "xpt_error.h"

#include <utility>

namespace xpt {
std::string composeMessage(const std::string& source, const std::string& member, const std::string& variable,
                           const std::string& what) {
  std::string message = source.empty() ? std::string("transport file") : source;
  std::string where;
  if (!member.empty()) where = "member " + member;
  if (!variable.empty()) where += (where.empty() ? "variable " : ", variable ") + variable;
  if (!where.empty()) message += ": " + where;
  return message + ": " + what;
}

// The base class is initialised before the members, so the message is composed while the strings
// still hold their text.
XptError::XptError(std::string source, std::string member, std::string variable, const std::string& what)
    : std::runtime_error(composeMessage(source, member, variable, what)),
      source_(std::move(source)),
      member_(std::move(member)),
      variable_(std::move(variable)) {}

}  // namespace xpt
