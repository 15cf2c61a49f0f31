// The XML reader's parallel path against its serial path: the same calls (states, outcomes,
// records, failures) for generated documents cut into small chunks on several threads, and for
// the shared corpus.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "quorl/xml_writer_functions.h"
#include "tests/support/temp_folder.h"
#include "xml_reader_harness.h"

using quorl::fromUtf8;
using quorl::W;

namespace {

// A file outside the harness's folder, which each harness empties, in a folder of this process's
// own (removed when it ends), so that runs of this test side by side do not share files.
std::string writeDocument(const std::string& content) {
  static const testsupport::TempFolder folder("xml-parallel");
  static int serial = 0;
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return folder.write(std::string(info->name()) + "/doc" + std::to_string(++serial) + ".xml", content);
}

struct Threading {
  unsigned threads = 1;
  std::size_t chunkBytes = 0;
  std::size_t lookAhead = 0;
};

struct Reading {
  std::vector<std::string> calls;  // one text per call: state, outcome, failure, the record's XML
  std::size_t readAheads = 0;
};

std::string describe(const Call& call) {
  std::string text = std::to_string(call.state) + " " + std::to_string(call.outcome) + " " + call.failure;
  if (call.outcome == 1 && call.record->getNode()) {
    quorl::Array<unsigned char> xml;
    quorl::CXMLWriterFunctions writer;
    writer.WriteXMLToBuffer(xml, call.record->getNode(), false);
    text.append(reinterpret_cast<const char*>(xml.data()), xml.size());
  }
  return text;
}

Reading readWith(const std::string& source, const std::string& tag, const Threading& setup,
                 const char* maximum = nullptr, std::size_t callLimit = 1000000) {
  XmlReaderHarness h;
  h.setParameter("Source", fromUtf8(source));
  h.setParameter("XML Repeat Tag", fromUtf8(tag));
  if (maximum) h.setParameter("Maximum", fromUtf8(maximum));
  quorl::HostSettings settings;
  settings.threads = setup.threads;
  h.context().setHostSettings(settings);
  h.reader().tuneReadAheadForTests(setup.chunkBytes, setup.lookAhead, 0);
  Reading run;
  for (const Call& call : h.run(callLimit)) run.calls.push_back(describe(call));
  run.readAheads = h.reader().readAheadsStarted();
  return run;
}

// The calls of two readings alike; else the first difference, not every record.
void expectSameCalls(const Reading& parallel, const Reading& serial) {
  EXPECT_EQ(parallel.calls.size(), serial.calls.size());
  for (std::size_t i = 0; i < parallel.calls.size() && i < serial.calls.size(); ++i) {
    if (parallel.calls[i] == serial.calls[i]) continue;
    ADD_FAILURE() << "call " << i << " differs:\nparallel: " << parallel.calls[i]
                  << "\nserial:   " << serial.calls[i];
    return;
  }
}

// Parallel setups: small chunks so that every kind of content falls on a boundary somewhere.
std::vector<Threading> parallelSetups() {
  std::vector<Threading> setups;
  for (unsigned threads : {3u, 4u, 8u})
    for (std::size_t chunk : {64u, 97u, 331u, 1024u, 8192u}) setups.push_back({threads, chunk, 4096});
  setups.push_back({4, 61, 200});  // records longer than the look-ahead: serial takes over
  setups.push_back({16, 0, 0});    // the defaults
  return setups;
}

// Compares every parallel setup with the serial path; answers the number of setups that read
// ahead at all.
std::size_t expectSameAsSerial(const std::string& source, const std::string& tag,
                               const char* maximum = nullptr) {
  const Reading serial = readWith(source, tag, Threading{1, 0, 0}, maximum);
  EXPECT_EQ(serial.readAheads, 0u);
  std::size_t readAhead = 0;
  for (const Threading& s : parallelSetups()) {
    SCOPED_TRACE("threads " + std::to_string(s.threads) + ", chunk " + std::to_string(s.chunkBytes) +
                 ", look-ahead " + std::to_string(s.lookAhead));
    const Reading parallel = readWith(source, tag, s, maximum);
    expectSameCalls(parallel, serial);
    if (parallel.readAheads) ++readAhead;
  }
  return readAhead;
}

// Records of varied size and content; the repeat tag's name also turns up where it is no start
// tag: in comments, CDATA sections, processing instructions and attribute values, inside the
// records and between them.
std::string generated(std::size_t records, bool crlf, const std::string& prefix = "", unsigned seed = 7) {
  std::mt19937 random(seed);
  const std::string nl = crlf ? "\r\n" : "\n";
  const std::string rec = prefix + "rec";
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + nl +
                    "<root xmlns=\"urn:default\" xmlns:p=\"urn:p&amp;q\" version=\"2\">" + nl +
                    "<!-- <rec id=\"in a comment before the records\"> -->" + nl + "<items kind=\"x\">" + nl;
  for (std::size_t i = 0; i < records; ++i) {
    const std::string id = std::to_string(i);
    switch (random() % 7) {
      case 0:
        doc += "  <" + rec + " id=\"" + id + "\"/>" + nl;
        break;
      case 1:
        doc += "  <" + rec + " id=\"" + id +
               "\" note=\"a &lt;rec id='no'&gt; in an attribute\"><name>caf\xC3\xA9 " + id + "</name></" +
               rec + ">" + nl;
        break;
      case 2:
        doc += "  <" + rec + " id=\"" + id + "\"><![CDATA[ <rec id=\"cdata\"> </rec> ]]><v>" + id + "</v></" +
               rec + ">" + nl;
        break;
      case 3:
        doc += "  <!-- between records: <" + rec + " id=\"commented\"> " +
               std::string(random() % 300, '-' + 1) + " -->" + nl;
        doc += "  <" + rec + "\tid=\"" + id + "\"><?pi <rec id='pi'?><a><b>" + id + "</b></a></" + rec + ">" +
               nl;
        break;
      case 4:
        doc += "  <other><v>" + id + "</v></other>" + nl + "  <" + rec + " id=\"" + id + "\"><v>" +
               std::string(random() % 500, 'x') + "</v></" + rec + ">" + nl;
        break;
      case 5:
        doc += "  <" + rec + " id=\"" + id + "\"" + nl + "     more=\"" + id + "\"><recx>" + id +
               "</recx><rec>inner " + id + "</rec></" + rec + ">" + nl;
        break;
      default:
        doc += "<" + rec + " id=\"" + id + "\"><t>a &amp; b &#x263A;</t></" + rec + ">";
        break;
    }
  }
  doc += "</items>" + nl + "<!-- trailer <rec id=\"no\"> -->" + nl + "</root>" + nl;
  return doc;
}

TEST(XmlReaderParallel, GeneratedDocumentsGiveTheRecordsOfTheSerialPath) {
  struct Case {
    const char* name;
    std::string doc;
    std::string tag;
  };
  const std::vector<Case> cases = {
      {"LF", generated(400, false), "rec"},
      {"CRLF", generated(300, true, "", 11), "rec"},
      {"prefixed records", generated(300, false, "p:", 3), "rec"},
      {"prefixed records, tag with prefix", generated(200, false, "p:", 5), "p:rec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writeDocument(c.doc);
    EXPECT_GT(expectSameAsSerial(path, c.tag), 0u) << "the parallel path was never taken";
  }
}

TEST(XmlReaderParallel, RecordLimitAndAnEarlyStopMatchTheSerialPath) {
  const std::string path = writeDocument(generated(300, false));
  EXPECT_GT(expectSameAsSerial(path, "rec", "37"), 0u);
  // The host stops calling after a few records: the workers still running are stopped.
  const Reading serial = readWith(path, "rec", Threading{1, 0, 0}, nullptr, 5);
  for (unsigned threads : {3u, 8u}) {
    const Reading parallel = readWith(path, "rec", Threading{threads, 128, 4096}, nullptr, 5);
    expectSameCalls(parallel, serial);
    EXPECT_EQ(parallel.readAheads, 1u);
  }
}

TEST(XmlReaderParallel, FaultsSurfaceAfterTheRecordsBeforeThemWithTheDocumentsLine) {
  struct Case {
    const char* name;
    std::string tail;  // after 200 good records
    std::string expected;
    std::size_t linesBeforeEnd;  // the fault's line, counted back from the document's last
  };
  const std::vector<Case> cases = {
      {"mismatched tag in the last record", "<rec id=\"bad\">\n<a>x</b></rec>\n</items></root>\n",
       "mismatched tag", 2},
      {"document cut short", "<rec id=\"last\"><a>x</a></rec>\n</items>\n", "no element found", 0},
      {"undefined entity", "<rec id=\"bad\">&nope;</rec>\n</items></root>\n", "undefined entity", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string doc = generated(200, false);
    doc.resize(doc.find("</items>"));
    doc += c.tail;
    const std::string path = writeDocument(doc);
    EXPECT_GT(expectSameAsSerial(path, "rec"), 0u);
    const Reading serial = readWith(path, "rec", Threading{1, 0, 0});
    // The serial path's message counts lines from the start of the document.
    std::size_t lines = 1;
    for (char ch : doc) lines += ch == '\n';
    bool found = false;
    for (const std::string& call : serial.calls) {
      if (call.find(c.expected) == std::string::npos) continue;
      found = true;
      const std::size_t faultLine = lines - c.linesBeforeEnd;
      EXPECT_NE(call.find("line " + std::to_string(faultLine) + ","), std::string::npos) << call;
    }
    EXPECT_TRUE(found);
  }
}

TEST(XmlReaderParallel, DocumentsThatCannotBeSplitAreReadSerially) {
  struct Case {
    const char* name;
    std::string doc;
    bool splits;  // whether a part of it is still read ahead
  };
  std::string records;
  for (int i = 0; i < 100; ++i)
    records += "<rec id=\"" + std::to_string(i) + "\"><v>&e; " + std::to_string(i) + "</v></rec>\n";
  std::string plain;
  for (int i = 0; i < 100; ++i)
    plain += "<rec id=\"" + std::to_string(i) + "\"><v>" + std::to_string(i) + "</v></rec>\n";
  const std::vector<Case> cases = {
      {"entity declarations",
       "<!DOCTYPE root [\n<!ENTITY e \"<x>expanded</x>\">\n]>\n<root>\n" + records + "</root>\n", false},
      {"default attributes",
       "<!DOCTYPE root [<!ATTLIST rec extra CDATA \"d\">]>\n<root>\n" + plain + "</root>\n", false},
      {"another encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<root>\n" + plain + "<rec>\xE9</rec></root>\n",
       false},
      // Records under different parents: parallel up to where the first parent closes.
      {"records under different parents", "<root><a>\n" + plain + "</a><b>\n" + plain + "</b></root>\n",
       true},
      // A record inside another element at the records' level: the boundary there fails.
      {"records at several depths",
       "<root>\n" + plain + "<deeper>" + plain + "</deeper>" + plain + "</root>\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writeDocument(c.doc);
    const std::size_t readAhead = expectSameAsSerial(path, "rec");
    if (c.splits)
      EXPECT_GT(readAhead, 0u);
    else
      EXPECT_EQ(readAhead, 0u);
  }
}

TEST(XmlReaderParallel, SharedCorpusGivesTheRecordsOfTheSerialPath) {
  const std::filesystem::path corpus =
      std::filesystem::path(DRAVELIN_SOURCE_DIR) / ".." / "shared" / "testdata" / "xml";
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no folder " << corpus.string();
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".xml" && ext != ".cml")) continue;
    for (const char* tag : {"molecule", "reaction", "PC-InfoData", "atom", "bond", "scalar", "property"}) {
      SCOPED_TRACE(entry.path().string() + ", tag " + tag);
      expectSameAsSerial(entry.path().string(), tag);
    }
    ++files;
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
