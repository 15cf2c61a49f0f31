#pragma once

#include <stdexcept>
#include <string>

namespace xpt {

/// "<source>: member <M>, variable <V>: <what>", leaving out the parts that are empty.
std::string composeMessage(const std::string& source, const std::string& member, const std::string& variable,
                           const std::string& what);

/// A transport file that cannot be read as such. The message names the source and, where they
/// are known, the member and the variable: "<source>: member <M>, variable <V>: <what>".
class XptError : public std::runtime_error {
 public:
  XptError(std::string source, std::string member, std::string variable, const std::string& what);

  const std::string& source() const { return source_; }
  const std::string& member() const { return member_; }
  const std::string& variable() const { return variable_; }

 private:
  std::string source_;
  std::string member_;
  std::string variable_;
};

}  // namespace xpt
