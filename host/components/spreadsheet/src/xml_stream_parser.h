#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "quorl/xml_event_parser.h"

namespace quorl::sheets {

// Namespace-aware incremental XML parsing on the host's XML event parser (with its depth, text
// and entity limits). Element and attribute names reach the handlers as local names, so any
// namespace prefix works. Document type declarations are refused, which also rules out external
// entities.
class XmlStreamParser {
 public:
  // Attributes as expat gives them: name, value, name, value, ..., nullptr. Names are
  // "namespace-uri\x01local" when namespaced.
  using Attributes = const char**;

  virtual ~XmlStreamParser() = default;

  // Feeds the producer's chunks through the parser. partName labels error messages.
  void parse(const std::function<void(const std::function<void(const char*, std::size_t)>&)>& produce,
             const std::string& partName);
  // The depth and text limits of the parts parsed from now on.
  void setLimits(const XMLLimits& limits) noexcept { limits_ = limits; }

  // An attribute by local name. wantNamespaced picks a prefixed attribute (such as r:id) over a
  // plain one; returns nullptr when absent.
  static const char* attribute(Attributes attributes, std::string_view localName,
                               bool wantNamespaced = false);

 protected:
  virtual void onStart(std::string_view localName, Attributes attributes) = 0;
  virtual void onEnd(std::string_view localName) = 0;
  virtual void onText(std::string_view) {}

 private:
  class Events;
  quorl::XMLLimits limits_;
};

// The local part of an expat namespaced name.
std::string_view localNameOf(const char* name);

}  // namespace quorl::sheets
