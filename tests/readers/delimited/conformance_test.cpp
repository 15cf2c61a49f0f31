// Reads the independent CSV corpora of the shared test data through the component, with the
// parameters a user would give (comma; column names on for the cases written with a header),
// and compares the records with the corpora's expected results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "tests/readers/delimited/reader_harness.h"
#include "tests/support/test_data.h"

using namespace delimited_test;
namespace fs = std::filesystem;

namespace {

const fs::path kData = testsupport::sharedTestData();

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- Just enough JSON for the expected results ----------------------------------------------

struct Json {
  enum Kind { kString, kArray, kObject, kOther } kind = kOther;
  std::string key;  // an object member's name
  std::string text;
  std::vector<Json> items;    // an array's items
  std::vector<Json> members;  // an object's members, with their keys
};

class JsonParser {
 public:
  explicit JsonParser(const std::string& s) : s_(s) {}
  Json parse() {
    blank();
    Json j;
    char c = s_.at(p_);
    if (c == '"') {
      j.kind = Json::kString;
      j.text = string();
    } else if (c == '[') {
      j.kind = Json::kArray;
      ++p_;
      for (blank(); s_[p_] != ']'; blank()) {
        j.items.push_back(parse());
        blank();
        if (s_[p_] == ',') ++p_;
      }
      ++p_;
    } else if (c == '{') {
      j.kind = Json::kObject;
      ++p_;
      for (blank(); s_[p_] != '}'; blank()) {
        std::string key = string();
        blank();
        ++p_;  // ':'
        j.members.push_back(parse());
        j.members.back().key = key;
        blank();
        if (s_[p_] == ',') ++p_;
      }
      ++p_;
    } else {
      while (p_ < s_.size() && std::string(",]} \n\r\t").find(s_[p_]) == std::string::npos)
        j.text += s_[p_++];
    }
    return j;
  }

 private:
  void blank() {
    while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
  }
  unsigned hex4() {
    unsigned v = std::stoul(s_.substr(p_, 4), nullptr, 16);
    p_ += 4;
    return v;
  }
  std::string string() {
    std::string out;
    ++p_;
    while (s_[p_] != '"') {
      char c = s_[p_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = s_[p_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp < 0xDC00) {
            p_ += 2;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
          }
          quorl::WString w;
          if (cp >= 0x10000) {
            w.push_back(static_cast<quorl::wchar>(0xD800 + ((cp - 0x10000) >> 10)));
            w.push_back(static_cast<quorl::wchar>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
          } else {
            w.push_back(static_cast<quorl::wchar>(cp));
          }
          out += quorl::toUtf8(w);
          break;
        }
        default:
          out += e;
          break;
      }
    }
    ++p_;
    return out;
  }
  const std::string& s_;
  std::size_t p_ = 0;
};

// ---- Cases --------------------------------------------------------------------------------

struct Case {
  std::string id;
  std::string input;
  bool header = false;
  bool errorExpected = false;
  bool errorAllowed = false;
  std::string errorText;  // a failure's expected words, when known
  // Expected records: each a list of (name, value); names empty for headerless cases.
  std::vector<std::vector<std::pair<std::string, std::string>>> records;
  std::vector<std::string> onlyNames;  // compare only these properties, when given
};

std::vector<std::vector<std::pair<std::string, std::string>>> recordsFromJson(const Json& j) {
  std::vector<std::vector<std::pair<std::string, std::string>>> out;
  for (const Json& r : j.items) {
    std::vector<std::pair<std::string, std::string>> rec;
    if (r.kind == Json::kObject)
      for (const Json& m : r.members) rec.emplace_back(m.key, m.text);
    else
      for (const Json& v : r.items) rec.emplace_back("", v.text);
    out.push_back(rec);
  }
  return out;
}

std::vector<Case> csvSpectrum() {
  std::vector<Case> cases;
  for (const auto& e : fs::directory_iterator(kData / "csv-spectrum" / "csvs")) {
    Case c;
    c.id = "csv-spectrum/" + e.path().stem().string();
    c.input = slurp(e.path());
    c.header = true;
    Json j =
        JsonParser(slurp(kData / "csv-spectrum" / "json" / (e.path().stem().string() + ".json"))).parse();
    if (j.kind == Json::kObject) {  // one record, with a masked field: compare the others
      Json list;
      list.items.push_back(j);
      c.records = recordsFromJson(list);
      c.onlyNames = {"Location Coordinates", "Cities", "Counties"};
    } else {
      c.records = recordsFromJson(j);
    }
    cases.push_back(c);
  }
  return cases;
}

std::vector<Case> csvTestData() {
  std::vector<Case> cases;
  for (const auto& e : fs::directory_iterator(kData / "csv-test-data" / "csv")) {
    std::string stem = e.path().stem().string();
    Case c;
    c.id = "csv-test-data/" + stem;
    c.input = slurp(e.path());
    c.header = stem.starts_with("header-") || stem.starts_with("bad-header-");
    fs::path json = kData / "csv-test-data" / "json" / (stem + ".json");
    if (fs::exists(json))
      c.records = recordsFromJson(JsonParser(slurp(json)).parse());
    else
      c.errorExpected = true;
    cases.push_back(c);
  }
  return cases;
}

// Single- or double-quoted YAML scalar starting at text[p].
std::string yamlScalar(const std::string& text, std::size_t& p) {
  char q = text[p++];
  std::string out;
  while (p < text.size()) {
    char c = text[p++];
    if (c == q) {
      if (q == '\'' && p < text.size() && text[p] == '\'') {
        out += '\'';
        ++p;
        continue;
      }
      break;
    }
    out += c;
  }
  return out;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::vector<Case> fastCsv() {
  std::vector<Case> cases;
  for (const auto& e : fs::directory_iterator(kData / "fastcsv-cases" / "cases")) {
    if (e.path().extension() != ".yaml") continue;
    std::istringstream in(slurp(e.path()));
    std::string line, group = e.path().stem().string();
    bool allowed = false;
    std::vector<Case> raw;
    while (std::getline(in, line)) {
      std::size_t first = line.find_first_not_of(' ');
      if (first == std::string::npos || line[first] == '#') continue;
      std::string body = line.substr(first);
      if (body.starts_with("exceptionAllowed: true")) allowed = true;
      if (body.starts_with("- id: ")) {
        raw.emplace_back();
        raw.back().id = "fastcsv/" + body.substr(6);
        raw.back().errorAllowed = allowed;
      } else if (body.starts_with("input: ") && !raw.empty()) {
        std::size_t p = 7;
        raw.back().input = yamlScalar(body, p);
      } else if (body.starts_with("- [") && !raw.empty()) {
        std::vector<std::pair<std::string, std::string>> rec;
        for (std::size_t p = 3; p < body.size(); ++p)
          if (body[p] == '\'') rec.emplace_back("", yamlScalar(body, p)), --p;
        raw.back().records.push_back(rec);
      }
    }
    for (const Case& c : raw) {
      // "⏎" runs the case with each line end; the others stand for one.
      bool variants = c.input.find("⏎") != std::string::npos;
      for (const auto& lineEnd :
           std::vector<std::pair<std::string, std::string>>{{"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}}) {
        const std::string& tag = lineEnd.first;
        const std::string& end = lineEnd.second;
        Case v = c;
        auto expand = [&](std::string s) {
          s = replaceAll(s, "⏎", end);
          s = replaceAll(s, "␤", "\r\n");
          s = replaceAll(s, "␊", "\n");
          return replaceAll(s, "␍", "\r");
        };
        v.input = expand(v.input);
        for (auto& rec : v.records)
          for (auto& field : rec) field.second = expand(field.second);
        if (variants) v.id += "/" + tag;
        v.id = v.id.insert(8, group + ":");
        cases.push_back(v);
        if (!variants) break;
      }
    }
  }
  for (const char* name :
       {"utf8_bom", "utf8_nobom", "utf16le_bom", "utf16be_bom", "utf32le_bom", "utf32be_bom"}) {
    Case c;
    c.id = std::string("fastcsv/bom:") + name;
    c.input = slurp(kData / "fastcsv-cases" / "cases" / (std::string(name) + ".csv"));
    c.records = {{{"", "foo"}, {"", "üÜß"}}, {{"", "123"}, {"", "456"}}};
    cases.push_back(c);
  }
  return cases;
}

using Records = std::vector<std::vector<std::pair<std::string, std::string>>>;

// What the reader gives where it differs from a corpus on purpose, as a change of the corpus's
// expectation.

// A blank line is a data line without values, so its record carries no property (a corpus gives
// it one empty value).
void blankLinesHaveNoValues(Case& c) {
  for (auto& record : c.records)
    if (record.size() == 1 && record[0].second.empty()) record.clear();
}

// The line reader ends a line at CR LF or a lone CR and hands out LF: a line break inside a quoted
// value is kept as a line feed.
void lineBreaksBecomeLineFeeds(Case& c) {
  for (auto& record : c.records)
    for (auto& field : record) field.second = replaceAll(replaceAll(field.second, "\r\n", "\n"), "\r", "\n");
}

// The records the reader gives instead of the corpus's failure or expectation.
std::function<void(Case&)> gives(Records records) {
  return [records](Case& c) {
    c.errorExpected = false;
    c.records = records;
  };
}

// The failure the reader gives instead of the corpus's records.
std::function<void(Case&)> failsWith(std::string text) {
  return [text](Case& c) {
    c.errorExpected = true;
    c.errorText = text;
  };
}

struct KnownDifference {
  std::string reason;
  std::function<void(Case&)> expectation;
};

const std::map<std::string, KnownDifference>& differences() {
  static const std::map<std::string, KnownDifference> known = {
      {"csv-test-data/all-empty", {"blank lines give records without values", blankLinesHaveNoValues}},
      {"csv-test-data/empty-one-column", {"blank lines give records without values", blankLinesHaveNoValues}},
      {"fastcsv/line-breaks:line-breaks-3",
       {"blank lines give records without values", blankLinesHaveNoValues}},
      // Quotes are read leniently: text after a closing quote joins the value, and a quote inside
      // an unquoted value is a character.
      {"csv-test-data/bad-quotes-with-unescaped-quote",
       {"lenient quoting", gives({{{"", "foo"}, {"", "bar"}, {"", "baz"}},
                                  {{"", "1"}, {"", "Hey, I missed  it\""}, {"", "3"}}})}},
      {"csv-test-data/bad-unescaped-quote",
       {"lenient quoting", gives({{{"", "foo"}, {"", "bar"}, {"", "baz"}},
                                  {{"", "1"}, {"", "This \"quotes\" must be escaped"}, {"", "3"}}})}},
      // Lines with fewer or more values than names are read as they are.
      {"csv-test-data/bad-header-less-fields",
       {"ragged lines are read", gives({{{"foo", "1"}, {"bar", "2"}}})}},
      {"csv-test-data/bad-header-more-fields",
       {"ragged lines are read", gives({{{"foo", "1"}, {"bar", "2"}, {"baz", "3"}, {"Column4", "4"}}})}},
      // An empty source gives no record and no failure, with or without column names.
      {"csv-test-data/bad-header-no-header", {"an empty source is no error", gives({})}},
      {"csv-test-data/bad-header-wrong-header",
       {"the header check belongs to that corpus's harness: the names are read, no record follows",
        gives({})}},
      {"csv-spectrum/newlines_crlf",
       {"line breaks in quoted values come back as line feeds", lineBreaksBecomeLineFeeds}},
      {"fastcsv/line-breaks-within-fields:line-breaks-within-fields/CRLF",
       {"line breaks in quoted values come back as line feeds", lineBreaksBecomeLineFeeds}},
      {"fastcsv/line-breaks-within-fields:line-breaks-within-fields/CR",
       {"line breaks in quoted values come back as line feeds", lineBreaksBecomeLineFeeds}},
      // The line reader decodes UTF-8 and UTF-16 only: UTF-32 text holds zero bytes, which mark a
      // binary file.
      {"fastcsv/bom:utf32le_bom",
       {"UTF-32 is not decoded", failsWith("Found binary character (code 0) at line 1.")}},
      {"fastcsv/bom:utf32be_bom",
       {"UTF-32 is not decoded", failsWith("Found binary character (code 0) at line 1.")}},
  };
  return known;
}

/// Groups that need options the reader does not have ("#" comment modes, skipping blank lines):
/// its comment lines are chosen by number.
bool needsOtherOptions(const std::string& id) {
  return id.starts_with("fastcsv/comments-read:") || id.starts_with("fastcsv/comments-skip:") ||
         id.starts_with("fastcsv/skip-empty-lines:");
}

void checkCase(const Case& c) {
  SCOPED_TRACE(c.id);
  ScratchDir dir;
  Params params{{"Source", dir.write("case.csv", c.input)}, {"Delimiter", "comma"}};
  if (c.header) params.emplace_back("HasColumnNames", "true");
  ReaderRun run;
  try {
    run = runReader(params);
  } catch (const quorl::Exception& e) {
    EXPECT_TRUE(c.errorExpected || c.errorAllowed) << e.utf8();
    EXPECT_THAT(e.utf8(), testing::HasSubstr(c.errorText));
    return;
  }
  EXPECT_FALSE(c.errorExpected) << "no failure";
  if (c.errorExpected) return;
  const auto& got = run.passed();
  ASSERT_EQ(got.size(), c.records.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    std::vector<std::pair<std::string, std::string>> have;
    for (const std::string& name : got[i].names)
      for (const std::string& v : got[i].cells.at(name).values) have.emplace_back(c.header ? name : "", v);
    auto want = c.records[i];
    if (!c.onlyNames.empty()) {
      auto keep = [&](auto& list) {
        std::erase_if(list, [&](const auto& nv) {
          return std::find(c.onlyNames.begin(), c.onlyNames.end(), nv.first) == c.onlyNames.end();
        });
      };
      keep(have);
      keep(want);
    }
    EXPECT_EQ(have, want);
  }
}

void runCorpus(const std::vector<Case>& cases) {
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    if (needsOtherOptions(c.id)) continue;
    if (auto it = differences().find(c.id); it != differences().end()) {
      Case adjusted = c;
      it->second.expectation(adjusted);
      SCOPED_TRACE("known difference: " + it->second.reason);
      checkCase(adjusted);
      continue;
    }
    checkCase(c);
  }
}

TEST(DelimitedConformance, CsvSpectrum) {
  SKIP_WITHOUT_FOLDER(kData / "csv-spectrum");
  runCorpus(csvSpectrum());
}
TEST(DelimitedConformance, CsvTestData) {
  SKIP_WITHOUT_FOLDER(kData / "csv-test-data");
  runCorpus(csvTestData());
}
TEST(DelimitedConformance, FastCsvCases) {
  SKIP_WITHOUT_FOLDER(kData / "fastcsv-cases");
  runCorpus(fastCsv());
}

}  // namespace
