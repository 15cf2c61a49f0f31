/*
 * Drives the host's event parser over the chunks a producer supplies and passes its events to the
 * handlers of the derived class. Each parse call makes its own Events object, which strips the
 * namespace from names and forwards to the owner. Parser errors leave as std::runtime_error, the
 * type the workbook reader catches.
 */
#include "xml_stream_parser.h"

#include <cstring>
#include <stdexcept>

namespace quorl::sheets {

namespace {

constexpr char kNamespaceSeparator = '\x01';

}  // namespace

std::string_view localNameOf(const char* name) {
  const char* separator = std::strrchr(name, kNamespaceSeparator);
  return separator != nullptr ? std::string_view(separator + 1) : std::string_view(name);
}

const char* XmlStreamParser::attribute(Attributes attributes, std::string_view localName,
                                       bool wantNamespaced) {
  // Remembers a match of the other kind in case the wanted one is missing: asked for a namespaced
  // id, r:id wins over a plain id, but a plain id alone is still returned.
  const char* fallback = nullptr;
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    if (localNameOf(attributes[i]) != localName) continue;
    const bool namespaced = std::strchr(attributes[i], kNamespaceSeparator) != nullptr;
    if (namespaced == wantNamespaced) return attributes[i + 1];
    fallback = attributes[i + 1];
  }
  return fallback;
}

// The part's events handed on by local name.
class XmlStreamParser::Events : public quorl::XMLEventParser {
 public:
  explicit Events(XmlStreamParser& owner)
      : XMLEventParser(Options{true, kNamespaceSeparator, true}), owner_(owner) {}

 private:
  void onStart(const char* name, const char** attributes) override {
    owner_.onStart(localNameOf(name), attributes);
  }
  void onEnd(const char* name) override { owner_.onEnd(localNameOf(name)); }
  void onText(std::string_view text) override { owner_.onText(text); }

  XmlStreamParser& owner_;
};

void XmlStreamParser::parse(
    const std::function<void(const std::function<void(const char*, std::size_t)>&)>& produce,
    const std::string& partName) {
  Events events(*this);
  events.setLimits(limits_);
  events.setDocumentName(quorl::XMLEventParser::documentLabel(partName));
  try {
    produce([&](const char* data, std::size_t size) { events.feed(data, size, false); });
    // The producer's chunks go in with false; this empty one with true marks the end, so it must
    // follow the last of them.
    events.feed("", 0, true);
  } catch (const quorl::XMLSyntaxError& e) {
    throw std::runtime_error("malformed XML in part '" + partName + "' at line " + std::to_string(e.line()) +
                             ": " + e.reason());
  } catch (const quorl::Exception& e) {
    throw std::runtime_error(e.utf8());
  }
}

}  // namespace quorl::sheets
