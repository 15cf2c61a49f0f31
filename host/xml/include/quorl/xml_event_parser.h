#pragma once
// The one wrapper of expat that every XML reading of the host goes through. It owns the expat
// parser, feeds it input of any size in bounded slices, carries exceptions thrown by handlers
// across expat, and holds every document to the same limits:
// - no external entity, DTD subset or parameter entity is ever loaded, and entity expansion is
//   bounded (expat's amplification protection);
// - elements nest at most XMLLimits::maxDepth deep (default 1,000): a deeper document fails with
//   a clear error instead of exhausting the stack of the code that walks its tree;
// - one attribute value, the character data of one element, and one unfinished piece of markup
//   (a tag with all its attributes, a comment, a processing instruction; held by expat until it
//   is complete) are at most XMLLimits::maxTextBytes long (twice that for a whole piece of
//   markup), so memory stays within a small multiple of the longest text.
// Errors are quorl::Exceptions naming the document (when a name was given), the line and, for
// malformed XML, the column; limit errors name the limit.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "quorl/exception.h"
#include "quorl/host_settings.h"

struct XML_ParserStruct;

namespace quorl {

class iContext;

struct XMLLimits {
  static constexpr std::size_t kDefaultMaxDepth = 1000;

  std::size_t maxDepth = kDefaultMaxDepth;
  std::size_t maxTextBytes = HostSettings::kDefaultMaxValueBytes;

  /// The limits a component works with: the text size the host grants through the context (the
  /// default when there is no context), the default depth.
  static XMLLimits fromContext(iContext* ctx);
};

/// Malformed XML (or a refused document type declaration): the parser's reason and position.
class XMLSyntaxError : public Exception {
 public:
  /// document is a label as XMLEventParser::documentLabel makes it, or empty.
  XMLSyntaxError(const std::string& document, unsigned long line, unsigned long column, std::string reason);
  const std::string& reason() const noexcept { return reason_; }
  unsigned long line() const noexcept { return line_; }
  unsigned long column() const noexcept { return column_; }

 private:
  std::string reason_;
  unsigned long line_, column_;
};

class XMLEventParser {
 public:
  struct Options {
    /// Element and attribute names reach the handlers as "namespace-uri<separator>local" when
    /// they are in a namespace; off, names come as written ("prefix:local").
    bool namespaces = false;
    char namespaceSeparator = '\x01';
    /// A document type declaration fails the parse ("document type declarations are not
    /// allowed") instead of being read (internal entities included).
    bool refuseDoctype = false;
  };

  XMLEventParser();
  explicit XMLEventParser(const Options& options);
  XMLEventParser(const XMLEventParser&) = delete;
  XMLEventParser& operator=(const XMLEventParser&) = delete;
  virtual ~XMLEventParser();

  void setLimits(const XMLLimits& limits) noexcept { limits_ = limits; }
  const XMLLimits& limits() const noexcept { return limits_; }
  /// How messages name the document: "'file'" or "'file', member 'member'" (see documentLabel);
  /// empty names none.
  void setDocumentName(std::string label) { document_ = std::move(label); }
  const std::string& documentName() const noexcept { return document_; }
  /// The label of a file, or of a member of an archive file.
  static std::string documentLabel(std::string_view file, std::string_view member = {});

  /// Feeds the next bytes of a document; last ends it. Throws an XMLSyntaxError for malformed
  /// XML, a quorl::Exception for a limit exceeded; a handler's exception passes through as it
  /// was thrown. After a failure the next feed starts a new document.
  void feed(const char* data, std::size_t size, bool last);
  /// Forgets the document being parsed; the next feed starts a new one.
  void reset();
  /// Whether a document has been started and not yet ended.
  bool inDocument() const noexcept { return started_; }
  /// Makes the positions reported from now on (messages, currentLine, currentColumn) those of a
  /// larger document this one continues: `lines` are added to every line, and `columns` to the
  /// columns of the first line. Until the next reset; for a parser fed a synthetic opening
  /// followed by the rest of a document from the middle.
  void setPositionOffset(unsigned long lines, long columns) noexcept {
    lineOffset_ = lines;
    columnOffset_ = columns;
  }

  /// Whether onText is called; off saves the calls while no text is kept. The text of an
  /// element counts against the limit only while on.
  void setTextWanted(bool wanted);
  /// Elements open at the moment (inside onStart, the element just started counts).
  std::size_t depth() const noexcept { return depth_; }

  // The parse position, for handlers.
  unsigned long currentLine() const;
  unsigned long currentColumn() const;
  /// Byte offset of the current event from the document's start, and its length in bytes.
  long long currentByteIndex() const;
  int currentByteCount() const;

  /// Throws a quorl::Exception "<what> at line N" naming the document; for handlers.
  [[noreturn]] void failHere(const std::string& what) const;

 protected:
  virtual void onStart(const char* name, const char** attributes) = 0;
  virtual void onEnd(const char* name) = 0;
  virtual void onText(std::string_view) {}
  /// A document type declaration (when not refused); internalSubset tells whether it has one.
  virtual void onDoctype(bool /*internalSubset*/) {}

 private:
  static void startHandler(void* self, const char* name, const char** attributes);
  static void endHandler(void* self, const char* name);
  static void textHandler(void* self, const char* text, int length);
  static void doctypeHandler(void* self, const char*, const char*, const char*, int);
  void configure();
  void stopWith(std::exception_ptr error);
  void checkPendingMarkup();
  std::string where() const;
  unsigned long documentLine(unsigned long line) const noexcept { return line + lineOffset_; }
  unsigned long documentColumn(unsigned long line, unsigned long column) const noexcept {
    return line == 1 ? static_cast<unsigned long>(static_cast<long>(column) + columnOffset_) : column;
  }
  [[noreturn]] void raiseSyntaxError();

  Options options_;
  XMLLimits limits_;
  std::string document_;
  XML_ParserStruct* parser_ = nullptr;
  bool started_ = false;
  bool broken_ = false;  // the parser stopped on an error; a new document needs a reset first
  bool textWanted_ = true;
  bool doctypeRefused_ = false;
  std::size_t depth_ = 0;
  unsigned long lineOffset_ = 0;
  long columnOffset_ = 0;
  unsigned long long fed_ = 0;          // bytes of the document fed so far
  std::vector<std::size_t> textBytes_;  // character data kept so far, per open element
  std::exception_ptr pending_;
};

}  // namespace quorl
