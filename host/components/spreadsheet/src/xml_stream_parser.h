#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace quorl::sheets {

// Namespace-aware incremental XML parsing on top of expat. Element and attribute names reach the
// handlers as local names, so any namespace prefix works. Document type declarations are refused,
// which also rules out external entities.
class XmlStreamParser {
 public:
  // Attributes as expat gives them: name, value, name, value, ..., nullptr. Names are
  // "namespace-uri\x01local" when namespaced.
  using Attributes = const char**;

  virtual ~XmlStreamParser() = default;

  // Feeds the producer's chunks through the parser. partName labels error messages.
  void parse(const std::function<void(const std::function<void(const char*, std::size_t)>&)>& produce,
             const std::string& partName);

  // An attribute by local name. wantNamespaced picks a prefixed attribute (such as r:id) over a
  // plain one; returns nullptr when absent.
  static const char* attribute(Attributes attributes, std::string_view localName,
                               bool wantNamespaced = false);

 protected:
  virtual void onStart(std::string_view localName, Attributes attributes) = 0;
  virtual void onEnd(std::string_view localName) = 0;
  virtual void onText(std::string_view) {}

 private:
  static void startHandler(void* self, const char* name, const char** attributes);
  static void endHandler(void* self, const char* name);
  static void textHandler(void* self, const char* text, int length);
  static void doctypeHandler(void* self, const char*, const char*, const char*, int);

  // Handlers run inside expat, a C library, so their exceptions wait here until it returns.
  template <typename Call>
  static void guarded(void* self, Call&& call);

  void* activeParser_ = nullptr;
  std::exception_ptr pending_;
};

// The local part of an expat namespaced name.
std::string_view localNameOf(const char* name);

}  // namespace quorl::sheets
