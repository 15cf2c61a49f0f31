// Hostile documents end in a clear error naming the file, never in a crash or unbounded memory:
// nesting far beyond the depth limit, and texts beyond the host's value size limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <stdexcept>

#include "quorl/host_settings.h"
#include "xml_reader_harness.h"

namespace {

using quorl::fromUtf8;
using quorl::W;
using ::testing::HasSubstr;

// Wraps inner in depth elements e, so nested(2) gives "<e><e>x</e></e>". A level takes 3 + 4 = 7
// bytes, so reserving 8 for each covers the whole text.
std::string nested(std::size_t depth, const std::string& inner = "x") {
  std::string s;
  s.reserve(depth * 8 + inner.size());
  for (std::size_t i = 0; i < depth; ++i) s += "<e>";
  s += inner;
  for (std::size_t i = 0; i < depth; ++i) s += "</e>";
  return s;
}

std::vector<std::string> failuresOf(const std::vector<Call>& calls) {
  std::vector<std::string> out;
  for (auto& call : calls)
    if (!call.failure.empty()) out.push_back(call.failure);
  return out;
}

// Replaces the context's host settings as a whole: everything but maxValueBytes goes back to its
// default. The tests call it before run().
void setMaxValueBytes(XmlReaderHarness& h, std::size_t bytes) {
  quorl::HostSettings settings;
  settings.maxValueBytes = bytes;
  h.context().setHostSettings(settings);
}

TEST(XmlReaderLimits, DeepNestingFailsNamingTheFileInEveryMode) {
  for (const bool hierarchy : {false, true}) {
    SCOPED_TRACE(hierarchy ? "hierarchy mode" : "flat mode");
    XmlReaderHarness h;
    const std::string deep = h.writeFile("deep.xml", "<root>\n" + nested(100000) + "\n</root>");
    const std::string next = h.writeFile("next.xml", "<root><e n=\"1\"/></root>");
    if (hierarchy) {
      // Two values: the data model reader takes each value as one path.
      h.setParameter("Source", fromUtf8(deep));
      h.context().getParameters()->findProperty(W("Source"))->appendString(fromUtf8(next));
      h.setParameter("Preserve Hierarchy", true);
    } else {
      // Flat mode gets both paths in one comma-separated value, unlike the hierarchy branch.
      h.setParameter("Source", fromUtf8(deep + "," + next));
      h.setParameter("XML Repeat Tag", W("e"));
    }
    auto calls = h.run();
    auto failures = failuresOf(calls);
    // The next source still reads.
    EXPECT_EQ(XmlReaderHarness::passed(calls).size(), 1u);
    // One failure for the whole file: the reader must leave the deep document at once and not fail
    // again for further levels.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures[0], HasSubstr("nested deeper than the limit of 1000"));
    EXPECT_THAT(failures[0], HasSubstr("'" + deep + "'"));
    EXPECT_THAT(failures[0], HasSubstr("at line 2"));
  }
}

TEST(XmlReaderLimits, NestingAtTheLimitStillReads) {
  XmlReaderHarness h;
  // The root and 999 elements inside it: exactly the limit.
  h.setParameter("Source", fromUtf8(h.writeFile("ok.xml", "<root>" + nested(999) + "</root>")));
  h.setParameter("Preserve Hierarchy", true);
  auto calls = h.run();
  EXPECT_TRUE(failuresOf(calls).empty());
  EXPECT_EQ(XmlReaderHarness::passed(calls).size(), 1u);
}

TEST(XmlReaderLimits, TextsBeyondTheHostLimitFailNamingFileLineAndLimit) {
  struct Case {
    const char* what;
    std::string document;
  };
  // 3 << 20 is 3145728 bytes, far beyond the 4096 set below.
  const std::string big(3u << 20, 'a');
  // One piece of 4000 bytes fits, but the two around the i element make 8000, so the case fails
  // only if the reader adds up a record's text across child elements.
  const std::string inLimit(4000, 'b');
  const Case cases[] = {
      {"attribute", "<root>\n<rec v=\"" + big + "\"/>\n</root>"},
      {"attribute just over", "<root>\n<rec v=\"" + std::string(4097, 'c') + "\"/>\n</root>"},
      {"character data", "<root>\n<rec>" + big + "</rec>\n</root>"},
      {"character data in pieces", "<root>\n<rec>" + inLimit + "<i/>" + inLimit + "</rec>\n</root>"},
      {"comment", "<root>\n<!--" + big + "-->\n</root>"},
  };
  // A new harness for each case keeps the settings, parameters and files of one document away from
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmlReaderHarness h;
    setMaxValueBytes(h, 4096);
    const std::string path = h.writeFile("big.xml", c.document);
    h.setParameter("Source", fromUtf8(path));
    h.setParameter("XML Repeat Tag", W("rec"));
    auto failures = failuresOf(h.run());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures[0], HasSubstr("limit of 4096 bytes"));
    EXPECT_THAT(failures[0], HasSubstr("'" + path + "'"));
    EXPECT_THAT(failures[0], HasSubstr("at line 2"));
  }
}

TEST(XmlReaderLimits, TextsWithinTheLimitRead) {
  XmlReaderHarness h;
  setMaxValueBytes(h, 4096);
  // Exactly the limit, used for both the attribute and the element's text. Together they hold 8192
  // bytes, so the test also shows that the two are not added up against one limit.
  const std::string v(4096, 'v');
  h.setParameter("Source",
                 fromUtf8(h.writeFile("ok.xml", "<root><rec v=\"" + v + "\">" + v + "</rec></root>")));
  h.setParameter("XML Repeat Tag", W("rec"));
  auto calls = h.run();
  EXPECT_TRUE(failuresOf(calls).empty());
  auto passed = XmlReaderHarness::passed(calls);
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_EQ(nodeText(passed[0].record.get(), "v"), v);
}

TEST(XmlReaderLimits, AMalformedZipMemberIsNamedWithItsArchive) {
  XmlReaderHarness h;
  // The empty file only provides a path in the harness's folder; ZIP_TRUNCATE below makes libzip
  // ignore its present content.
  const std::string archive = h.writeFile("set.zip", "");
  const std::string good = "<root><rec n=\"1\"/></root>", bad = "<root>\n<rec n=\"2\"></root>";
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (auto& [member, text] : {std::pair{"good.xml", &good}, std::pair{"bad.xml", &bad}}) {
    // With the last argument 0, libzip does not free the buffer, and it reads the bytes only in
    // zip_close. Both strings must therefore live until then, as these locals do.
    zip_source_t* source = zip_source_buffer(zip, text->data(), text->size(), 0);
    ASSERT_GE(zip_file_add(zip, member, source, ZIP_FL_OVERWRITE), 0);
  }
  // Closing is what writes the archive to disk, so it has to come before the reader runs.
  ASSERT_EQ(zip_close(zip), 0);
  h.setParameter("Source", fromUtf8(archive));
  h.setParameter("XML Repeat Tag", W("rec"));
  auto calls = h.run();
  // The good member still gives its record although the other member of the same archive fails.
  EXPECT_EQ(XmlReaderHarness::passed(calls).size(), 1u);
  auto failures = failuresOf(calls);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_THAT(failures[0], HasSubstr("Malformed XML in '" + archive + "', member 'bad.xml' at line 2"));
}

}  // namespace
