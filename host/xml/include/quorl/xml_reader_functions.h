#pragma once
// Reading XML into host objects. Which element yields which object:
// - an element whose name has a registered builder: what the builder makes;
// - <PropertyCollection> and <Node> of the host's own form (CXMLWriterFunctions): equal copies
//   of what was written;
// - Chemical Markup Language <molecule> and <reaction>: nodes answering the molecule and
//   reaction class tags;
// - any other element: a property collection of its attributes and the texts of the elements
//   inside it, under path names.
// Parsing never loads an external entity or DTD, entity expansion is bounded, and the limits of
// quorl::XMLEventParser hold (nesting depth, the size of one text).

#include <memory>
#include <string>
#include <vector>

#include "quorl/array.h"
#include "quorl/xml_event_parser.h"
#include "quorl/xml_object_builder.h"
#include "quorl/xml_record_chunks.h"

namespace quorl {

class XMLPushParser;

class CXMLReaderFunctions {
 public:
  explicit CXMLReaderFunctions(bool flag = false);
  CXMLReaderFunctions(const CXMLReaderFunctions&) = delete;
  CXMLReaderFunctions& operator=(const CXMLReaderFunctions&) = delete;
  virtual ~CXMLReaderFunctions();

  /// Forgets all partial parse state; the next chunk starts a new document.
  void Reset();
  /// The file (and archive member) that error messages name, for the documents read from now
  /// on; an empty file names none.
  void SetDocumentName(const WString& file, const std::string& member = {});
  /// The depth and text limits of the documents read from now on.
  void SetLimits(const XMLLimits& limits);
  /// Feeds the next chunk of a document (any size, elements may be split anywhere) and appends
  /// to objects, in document order, the object of every element named repeatTag (matched with
  /// or without its namespace prefix) that this chunk completes; an empty tag takes the root
  /// element. last ends the document. Malformed XML throws a quorl::XMLSyntaxError naming the
  /// document, line and column.
  void ReadXMLFromBufferWithRepeatTag(const Array<unsigned char>& chunk, const WString& repeatTag,
                                      Array<Ptr<CountedObject>>& objects, bool flag, bool last);
  /// Starts a document in its middle: at a record's start tag found by the split of
  /// quorl/xml_record_chunks.h, which lies at line and column of the document. The chunks fed from
  /// now on are the document's bytes from there; positions in messages are the document's.
  /// Whether the document being read (until Reset) has started an element of its repeat tag.
  bool RepeatTagSeen() const;
  /// The names of the document's elements (until Reset, while no element of the repeat tag was
  /// seen) nearest to name by edit distance, nearest first; at most count.
  std::vector<std::string> ElementNamesNearest(const std::string& name, std::size_t count) const;
  void ResumeDocumentAt(const XMLRecordSplit& split, const WString& repeatTag, unsigned long line,
                        unsigned long column);
  /// The object of a whole document's root element.
  void ReadXMLFromBuffer(const Array<unsigned char>& text, Ptr<CountedObject>& object, bool flag, bool last);
  void ReadXMLFromFile(const WString& path, Ptr<CountedObject>& object);

  /// A whole document as an element tree, for callers that want the elements themselves.
  static std::unique_ptr<XMLElement> ReadElementTreeFromFile(const WString& path,
                                                             const XMLLimits& limits = {});
  static std::unique_ptr<XMLElement> ReadElementTreeFromBuffer(const Array<unsigned char>& text,
                                                               const XMLLimits& limits = {});

  /// Makes builder the maker of objects for elements of this name (as written, or without its
  /// prefix); an empty builder removes the registration.
  static void RegisterObjectBuilder(const std::string& elementName, XMLObjectBuilder builder);
  static void UnregisterObjectBuilder(const std::string& elementName);
  /// The object the reading makes for an element tree.
  static Ptr<CountedObject> BuildObject(const XMLElement& element);

 private:
  std::unique_ptr<XMLPushParser> parser_;
};

}  // namespace quorl
