/*
 * Builds the message for a failure from the exception's lines, leaving out those that only name a
 * handler it passed through unless verbose is set.
 */
#include "error_text.h"

#include <string_view>

namespace dravelin {

namespace {

bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "Label::handler: Dravelin exception caught", as every wrapped handler appends.
bool isHandlerContext(std::string_view line) {
  constexpr std::string_view kTail = ": Dravelin exception caught";
  if (line.size() <= kTail.size() || line.substr(line.size() - kTail.size()) != kTail) return false;
  std::string_view head = line.substr(0, line.size() - kTail.size());
  std::size_t sep = head.find("::");
  if (sep == 0 || sep == std::string_view::npos || sep + 2 >= head.size()) return false;
  // Only the first "::" is exempt: "Reader::open" has it at 6 and passes, while "A::B::c" fails
  // and its line is kept.
  for (std::size_t i = 0; i < head.size(); ++i)
    if (!isWordChar(head[i]) && !(i >= sep && i < sep + 2)) return false;
  return true;
}

}  // namespace

std::string failureText(const quorl::Exception& e, bool verbose) {
  std::string out;
  for (const auto& w : e.lines()) {
    std::string line = quorl::toUtf8(w);
    if (!verbose && isHandlerContext(line)) continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  // If nothing was kept, the exception's full text is used, so filtering alone cannot empty the
  // message.
  if (out.empty()) out = e.utf8();
  return out;
}

}  // namespace dravelin
