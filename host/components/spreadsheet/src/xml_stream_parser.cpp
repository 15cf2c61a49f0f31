#include "xml_stream_parser.h"

#include <expat.h>

#include <cstring>
#include <memory>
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
  const char* fallback = nullptr;
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    if (localNameOf(attributes[i]) != localName) continue;
    const bool namespaced = std::strchr(attributes[i], kNamespaceSeparator) != nullptr;
    if (namespaced == wantNamespaced) return attributes[i + 1];
    fallback = attributes[i + 1];
  }
  return fallback;
}

template <typename Call>
void XmlStreamParser::guarded(void* self, Call&& call) {
  auto* parser = static_cast<XmlStreamParser*>(self);
  if (parser->pending_) return;
  try {
    call(*parser);
  } catch (...) {
    parser->pending_ = std::current_exception();
    XML_StopParser(static_cast<XML_Parser>(parser->activeParser_), XML_FALSE);
  }
}

void XmlStreamParser::startHandler(void* self, const char* name, const char** attributes) {
  guarded(self, [&](XmlStreamParser& parser) { parser.onStart(localNameOf(name), attributes); });
}

void XmlStreamParser::endHandler(void* self, const char* name) {
  guarded(self, [&](XmlStreamParser& parser) { parser.onEnd(localNameOf(name)); });
}

void XmlStreamParser::textHandler(void* self, const char* text, int length) {
  guarded(self, [&](XmlStreamParser& parser) {
    parser.onText(std::string_view(text, static_cast<std::size_t>(length)));
  });
}

void XmlStreamParser::doctypeHandler(void* self, const char*, const char*, const char*, int) {
  XML_StopParser(static_cast<XML_Parser>(static_cast<XmlStreamParser*>(self)->activeParser_), XML_FALSE);
}

void XmlStreamParser::parse(
    const std::function<void(const std::function<void(const char*, std::size_t)>&)>& produce,
    const std::string& partName) {
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
      XML_ParserCreateNS(nullptr, kNamespaceSeparator), &XML_ParserFree);
  if (!parser) throw std::runtime_error("out of memory creating an XML parser for '" + partName + "'");
  XML_Parser raw = parser.get();
  XML_SetUserData(raw, this);
  XML_SetElementHandler(raw, &XmlStreamParser::startHandler, &XmlStreamParser::endHandler);
  XML_SetCharacterDataHandler(raw, &XmlStreamParser::textHandler);
  XML_SetParamEntityParsing(raw, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetStartDoctypeDeclHandler(raw, &XmlStreamParser::doctypeHandler);
  activeParser_ = raw;
  pending_ = nullptr;
  auto fail = [&]() {
    if (pending_) std::rethrow_exception(pending_);
    const XML_Error code = XML_GetErrorCode(raw);
    const std::string reason =
        code == XML_ERROR_ABORTED ? "document type declarations are not allowed" : XML_ErrorString(code);
    throw std::runtime_error("malformed XML in part '" + partName + "' at line " +
                             std::to_string(XML_GetCurrentLineNumber(raw)) + ": " + reason);
  };
  produce([&](const char* data, std::size_t size) {
    while (size > 0) {
      const int chunk = static_cast<int>(size > (1u << 30) ? (1u << 30) : size);
      if (XML_Parse(raw, data, chunk, XML_FALSE) != XML_STATUS_OK) fail();
      data += chunk;
      size -= static_cast<std::size_t>(chunk);
    }
  });
  if (XML_Parse(raw, "", 0, XML_TRUE) != XML_STATUS_OK) fail();
}

}  // namespace quorl::sheets
