/*
 * Exercises an index from key text to record positions, first in memory and then stored in a file.
 * InitializeHash fixes the key names and options and may load a stored index; if fillRequired then
 * says so, the caller makes keys with GetRefKey, enters them with AddToHash and ends with
 * CloseIndexFile. Lookups build a key from a property collection and leave their result in a match
 * list and cursor inside the object, so each lookup replaces the one before. The file tests work
 * in a temporary folder and check when a stored index is reused and when it is filled again.
 */
#include "quorl/index_data_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using namespace quorl;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

Array<WString> names(std::initializer_list<const char*> list) {
  Array<WString> out;
  for (const char* n : list) out.push_back(fromUtf8(n));
  return out;
}

Ptr<CPropertyCollection> keyOf(std::initializer_list<std::pair<const char*, const char*>> props) {
  auto c = CPropertyCollection::newInstance();
  for (const auto& [n, v] : props) c->setString(fromUtf8(n), fromUtf8(v));
  return c;
}

// Wraps the steps for an index that lives in memory only: start passes "false" for the index file
// and an empty source path. The default limit is the largest 32-bit value, so it plays no part
// unless a test sets one.
struct Utility : CIndexDataUtils {
  void start(const ClassTag& type, bool caseSensitive, bool listType, std::initializer_list<const char*> keys,
             unsigned limit = 0xFFFFFFFFu) {
    InitializeHash(nullptr, caseSensitive, type, true, listType, limit, names(keys), WString(u"false"),
                   WString(), -1, false);
  }
  void add(std::initializer_list<const char*> values, long long position) {
    Array<WString> v;
    for (const char* s : values) v.push_back(fromUtf8(s));
    WString key;
    // GetRefKey fails if a key part is missing or empty, and then nothing is entered. The values
    // must stand in the order of the key names given to start.
    if (GetRefKey(v, key)) AddToHash(key, position);
  }
  std::vector<long long> find(std::initializer_list<std::pair<const char*, const char*>> props) {
    auto k = keyOf(props);
    WString text;
    // Answers a lone -1 if the properties give no key, and an empty list if there is a key without
    // a match. The tests store no negative positions, so the two cases cannot be confused.
    if (!GetKey(k.get(), text)) return {-1};
    GetFromHash(text);
    return matches();
  }
};

}  // namespace

TEST(IndexDataUtilsTest, KeysCompareAsValuesOfTheKeyType) {
  // Each row stores one spelling at position 42 and asks with another. "1" and "1.0" are one key
  // for numbers but two for text; "abc" under a numeric key falls back to text, where the letter
  // case rule applies.
  struct Row {
    const char* name;
    const ClassTag& type;
    bool caseSensitive;
    const char* stored;
    const char* asked;
    bool found;
  } rows[] = {
      {"numbers of one value", DoubleValue::classTag(), true, "1", "1.0", true},
      {"exponent form", DoubleValue::classTag(), true, "1e0", "1", true},
      {"signs and zero", DoubleValue::classTag(), true, "-0", "+0.000", true},
      {"different numbers", DoubleValue::classTag(), true, "1", "1.0001", false},
      {"text of a numeric key", DoubleValue::classTag(), false, "abc", "ABC", true},
      {"number and text", DoubleValue::classTag(), true, "1", "one", false},
      {"text keeps digits apart", StringValue::classTag(), true, "1", "1.0", false},
      {"case sensitive", StringValue::classTag(), true, "Abc", "abc", false},
      {"case ignored", StringValue::classTag(), false, "Abc", "aBC", true},
      {"blanks trimmed", StringValue::classTag(), true, " x ", "x", true},
      {"dates of one moment", DateTimeValue::classTag(), true, "2024-03-01", "2024-03-01T00:00:00", true},
      {"different dates", DateTimeValue::classTag(), true, "2024-03-01", "2024-03-02", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The key type and case rule are fixed by start, so every row needs its own index.
    Utility u;
    u.start(r.type, r.caseSensitive, false, {"id"});
    u.add({r.stored}, 42);
    EXPECT_EQ(u.find({{"id", r.asked}}), r.found ? std::vector<long long>{42} : std::vector<long long>{});
  }
}

// setKey cuts a single key from the key value's own text where it can: for every key kind, case
// rule and kind of value it must find what the key text GetKey makes finds.
TEST(IndexDataUtilsTest, SetKeyFindsWhatTheKeyTextOfGetKeyFinds) {
  const char* stored[] = {"1", " x ", "Abc", "\u00c9t\u00e9", "2024-03-01", "1e0", "0"};
  const std::vector<Ptr<Value>> asked = {
      make<StringValue>(W("1")),
      make<StringValue>(W("1.0")),
      make<StringValue>(W("  x")),
      make<StringValue>(W("aBC")),
      make<StringValue>(W("\u00e9T\u00c9")),
      make<StringValue>(W("")),
      make<StringValue>(W("   ")),
      make<StringValue>(W("2024-03-01T00:00")),
      make<IntegerValue>(1),
      make<DoubleValue>(1.0),
      make<DoubleValue>(-0.0),
      make<NullValue>(),
  };
  const ClassTag* kinds[] = {&StringValue::classTag(), &DoubleValue::classTag(), &DateTimeValue::classTag()};
  for (std::size_t kind = 0; kind < std::size(kinds); ++kind) {
    for (bool caseSensitive : {true, false}) {
      Utility u;
      u.start(*kinds[kind], caseSensitive, false, {"id"});
      long long position = 0;
      // Positions run from 1 to 7 in the order of the array. With numeric keys "1" and "1e0" are
      // the same key, so asking for 1.0 must give positions 1 and 6.
      for (const char* s : stored) u.add({s}, ++position);
      for (const Ptr<Value>& value : asked) {
        SCOPED_TRACE(toUtf8(value->getString()) + " kind " + std::to_string(kind) +
                     (caseSensitive ? " with case" : " without case"));
        auto key = CPropertyCollection::newInstance();
        key->setValue(W("id"), value.get());
        WString text;
        std::vector<long long> expected;
        // Takes the longer way through the key text first and copies its matches, because setKey
        // below overwrites the same match list. Without a key the expected list stays empty.
        if (u.GetKey(key.get(), text)) {
          u.GetFromHash(text);
          expected = u.matches();
        }
        const int answer = u.setKey(key.get());
        EXPECT_EQ(u.matches(), expected);
        // An empty match list alone is ambiguous, so the answer must also tell a value that gives
        // no key, such as blank text, from a key that is not in the index.
        EXPECT_EQ(answer, !u.GetKey(key.get(), text) ? iIndexData::kNoKey
                          : expected.empty()         ? iIndexData::kNoMatch
                                                     : iIndexData::kMatched);
      }
    }
  }
}

TEST(IndexDataUtilsTest, CompositeKeysCannotCollideThroughTheirParts) {
  Utility u;
  u.start(StringValue::classTag(), true, false, {"a", "b"});
  // Joined with a plain comma, the first two keys would both read "x,y,z"; joined with nothing,
  // the third would read "xyz" like a key of "x" and "yz". Each must still find its own position
  // alone.
  u.add({"x,y", "z"}, 1);
  u.add({"x", "y,z"}, 2);
  u.add({"xy", "z"}, 3);
  EXPECT_EQ(u.find({{"a", "x,y"}, {"b", "z"}}), std::vector<long long>{1});
  EXPECT_EQ(u.find({{"a", "x"}, {"b", "y,z"}}), std::vector<long long>{2});
  EXPECT_EQ(u.find({{"b", "z"}, {"a", "xy"}}), std::vector<long long>{3});  // property order does not matter
  // Every key name must have a value: a missing or empty one gives no key.
  EXPECT_EQ(u.find({{"a", "x"}}), std::vector<long long>{-1});
  EXPECT_EQ(u.find({{"a", "x"}, {"b", ""}}), std::vector<long long>{-1});
  WString key;
  // One value for two key names is refused just like an empty second value.
  EXPECT_FALSE(u.GetRefKey(names({"x"}), key));
  EXPECT_FALSE(u.GetRefKey(names({"x", ""}), key));
}

TEST(IndexDataUtilsTest, KeyNamesOfTheKeyRecordIgnoreLetterCase) {
  Utility u;
  u.start(StringValue::classTag(), true, false, {"ID"});
  u.add({"7"}, 5);
  // The index is case sensitive, yet "id" finds the key named "ID": the case option governs the
  // values and not the property names.
  EXPECT_EQ(u.find({{"id", "7"}}), std::vector<long long>{5});
  EXPECT_EQ(u.find({{"other", "7"}}), std::vector<long long>{-1});
}

TEST(IndexDataUtilsTest, ListTypeKeysEveryValueAloneAndLooksUpTheFirstDefined) {
  Utility u;
  u.start(StringValue::classTag(), true, true, {"id", "code"});
  // With the list type each value is a key by itself, so values go straight to AddToHash without
  // GetRefKey joining them. Position 10 is entered twice, once under its id and once under its
  // code.
  u.AddToHash(WString(u"1"), 10);
  u.AddToHash(WString(u"c1"), 10);
  u.AddToHash(WString(u"c2"), 20);  // a record with only a code
  u.AddToHash(WString(u""), 30);    // empty values are not entered
  EXPECT_EQ(u.keyCount(), 3u);
  // Both values exist in the index, but only the first key name with a non-empty value is used: id
  // "1" gives 10, and code "c2" is not consulted. With an empty id the search moves on to the code
  // and gives 20.
  EXPECT_EQ(u.find({{"id", "1"}, {"code", "c2"}}), std::vector<long long>{10});
  EXPECT_EQ(u.find({{"id", ""}, {"code", "c2"}}), std::vector<long long>{20});
  EXPECT_EQ(u.find({{"code", "c1"}}), std::vector<long long>{10});
  EXPECT_EQ(u.find({{"id", ""}}), std::vector<long long>{-1});
}

TEST(IndexDataUtilsTest, SetKeyKeepsTheCursorForTheSameKeyAndStartsAfreshForAnother) {
  Utility u;
  u.start(StringValue::classTag(), true, false, {"k"});
  for (long long p : {1, 2, 3}) u.add({"a"}, p);
  u.add({"b"}, 9);
  auto a = keyOf({{"k", "a"}});
  auto b = keyOf({{"k", "b"}});
  ASSERT_EQ(u.setKey(a.get()), iIndexData::kMatched);
  EXPECT_EQ(u.matches(), (std::vector<long long>{1, 2, 3}));  // in the order added
  // cursor() gives access to the stored counter itself, so these two steps stand for a caller that
  // has consumed two of the three matches.
  ++u.cursor();
  ++u.cursor();
  // A separate collection with an equal value, which shows that sameness is judged by the key and
  // not by the object's address. Restarting here would hand out the first two matches again.
  auto sameAgain = keyOf({{"k", "a"}});
  EXPECT_EQ(u.setKey(sameAgain.get()), iIndexData::kMatched);
  EXPECT_EQ(u.cursor(), 2u);
  EXPECT_EQ(u.setKey(b.get()), iIndexData::kMatched);
  EXPECT_EQ(u.cursor(), 0u);
  EXPECT_EQ(u.matchCount(), 1u);
  // Only the latest key is remembered: after the detour over "b", key "a" starts again at 0
  // although it had reached 2 before.
  EXPECT_EQ(u.setKey(a.get()), iIndexData::kMatched);
  EXPECT_EQ(u.cursor(), 0u);
  auto none = keyOf({{"k", "zzz"}});
  EXPECT_EQ(u.setKey(none.get()), iIndexData::kNoMatch);
  auto noKey = keyOf({{"other", "a"}});
  EXPECT_EQ(u.setKey(noKey.get()), iIndexData::kNoKey);
  EXPECT_EQ(u.setKey(nullptr), iIndexData::kNoKey);
  // A lookup without a key also drops the earlier matches, so a caller cannot go on reading those
  // of the key before.
  EXPECT_EQ(u.matchCount(), 0u);
}

TEST(IndexDataUtilsTest, RecordLimitCapsThePositionsTaken) {
  Utility u;
  // The limit of 2 counts records, not entries. Position 100 is entered under two keys but takes
  // up one place, 200 takes the second, and 300 is refused.
  u.start(StringValue::classTag(), true, true, {"a", "b"}, 2);
  u.AddToHash(WString(u"x"), 100);
  u.AddToHash(WString(u"y"), 100);  // the same record again
  u.AddToHash(WString(u"x"), 200);
  u.AddToHash(WString(u"x"), 300);  // beyond the limit
  EXPECT_EQ(u.find({{"a", "x"}}), (std::vector<long long>{100, 200}));
  EXPECT_EQ(u.find({{"a", "y"}}), std::vector<long long>{100});
}

class IndexFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "indexfile-XXXXXX").string();
    // mkdtemp replaces the X characters in place and so needs the string's own writable buffer;
    // afterwards pattern holds the real folder name.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
    source_ = (dir_ / "data.csv").string();
    std::ofstream(source_) << "id\n1\n2\n";
  }
  void TearDown() override {
    std::error_code ec;
    // The read-only test takes away write permission on the folder, which would stop the removal,
    // so it is given back first. The error code versions keep a failed cleanup from throwing.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  std::string indexPath() const { return source_ + ".idx"; }

  // Starts an index over the source; answers whether the caller had to fill it, and fills it.
  bool build(CIndexDataUtils& u, std::initializer_list<const char*> keys = {"id"}, bool caseSensitive = true,
             const char* useIndexFile = "true") {
    // The file name has to be set before InitializeHash, since that call already decides whether a
    // stored index can be loaded.
    u.indexFileName() = fromUtf8(indexPath());
    u.InitializeHash(nullptr, caseSensitive, StringValue::classTag(), true, false, 0xFFFFFFFFu, names(keys),
                     fromUtf8(useIndexFile), fromUtf8(source_), -1, false);
    const bool filled = u.fillRequired();
    if (filled) {
      WString key;
      // The positions are byte offsets in the source: "id" and its line end take 3 bytes, so
      // record "1" starts at 3 and record "2" at 5.
      if (u.GetRefKey(names({"1"}), key)) u.AddToHash(key, 3);
      if (u.GetRefKey(names({"2"}), key)) u.AddToHash(key, 5);
    }
    // Called whether or not the index was filled. After a fill this is where the index is
    // complete, and the tests expect the file to be there once build returns.
    u.CloseIndexFile(-1);
    return filled;
  }
  std::vector<long long> lookUp(CIndexDataUtils& u, const char* id) {
    auto k = keyOf({{"id", id}});
    u.setKey(k.get());
    return u.matches();
  }

  fs::path dir_;
  std::string source_;
};

TEST_F(IndexFileTest, StoredIndexIsReusedOnlyForTheSameSourceKeysAndOptions) {
  {
    CIndexDataUtils first;
    EXPECT_TRUE(build(first));
    ASSERT_TRUE(fs::exists(indexPath()));
  }
  CIndexDataUtils again;
  EXPECT_FALSE(build(again));
  EXPECT_TRUE(again.loadedFromFile());
  // Nothing was filled this time, so position 5 can only come from the stored file.
  EXPECT_EQ(lookUp(again, "2"), std::vector<long long>{5});

  struct Change {
    const char* name;
    std::function<bool(CIndexDataUtils&)> build;
  } changes[] = {
      {"other key names", [&](CIndexDataUtils& u) { return build(u, {"ID"}); }},
      {"other options", [&](CIndexDataUtils& u) { return build(u, {"id"}, false); }},
      {"index file not wanted", [&](CIndexDataUtils& u) { return build(u, {"id"}, true, "false"); }},
  };
  // Every pass ends by building with the original options, so the next change again meets a stored
  // file that fits them. This matters for the "false" row, which must fill although a usable file
  // is there. "ID" counts as another key name here, unlike in lookups.
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    CIndexDataUtils u;
    EXPECT_TRUE(c.build(u));
    CIndexDataUtils back;  // each rebuild stored its own; the original options rebuild once more
    build(back);
  }
}

TEST_F(IndexFileTest, ChangedSourceIsReindexed) {
  CIndexDataUtils first;
  EXPECT_TRUE(build(first));
  // The new content has the same number of bytes, so only the modification time can reveal the
  // change. The pause keeps the two writes from sharing one timestamp on a coarse file system
  // clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(source_) << "id\n1\n3\n";  // same size, new time
  CIndexDataUtils second;
  EXPECT_TRUE(build(second));
  CIndexDataUtils third;
  EXPECT_FALSE(build(third));
}

TEST_F(IndexFileTest, DamagedIndexFileIsRebuiltWithAWarning) {
  CIndexDataUtils first;
  build(first);
  const auto size = fs::file_size(indexPath());
  // Cuts the file to nothing, to 5 bytes, to half and to all but the last byte. Each pass rebuilds
  // the file, so the next cut starts from a whole one again.
  for (std::uintmax_t cut : {std::uintmax_t{0}, std::uintmax_t{5}, size / 2, size - 1}) {
    SCOPED_TRACE(cut);
    fs::resize_file(indexPath(), cut);
    ::testing::internal::CaptureStderr();
    CIndexDataUtils u;
    EXPECT_TRUE(build(u));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("is damaged"));
    EXPECT_EQ(lookUp(u, "1"), std::vector<long long>{3});
  }
  // A flipped byte inside the tables.
  {
    // Opening for both input and output keeps the content, where output alone would empty the
    // file. One byte is overwritten and the length stays the same, so a size check cannot notice
    // it.
    std::fstream f(indexPath(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(fs::file_size(indexPath()) - 20));
    f.put('\x7f');
  }
  ::testing::internal::CaptureStderr();
  CIndexDataUtils u;
  EXPECT_TRUE(build(u));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("is damaged"));
}

namespace {

// The checksum of version 1 index files, which later versions no longer use.
std::uint64_t versionOneChecksum(const unsigned char* p, std::size_t n) {
  // The length goes into the starting value, so inputs of different length start from different
  // states. The multiplications are unsigned and wrap around at 64 bits by definition.
  std::uint64_t h = 0xcbf29ce484222325ULL ^ n;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    // memcpy reads the eight bytes at any alignment, in the byte order of the host.
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x100000001B3ULL;
    // A product carries only towards higher bits, so this shift feeds the upper half back into the
    // lower bits before the next word.
    h ^= h >> 31;
  }
  // Takes what is left after the whole words one byte at a time: 20 bytes give two words and four
  // single bytes.
  for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ULL;
  return h;
}

std::vector<unsigned char> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t storedVersion(const std::vector<unsigned char>& bytes) {
  std::uint32_t v = 0;
  // The version field occupies bytes 8 to 11, so anything shorter than 12 bytes, including the
  // empty result for a file that cannot be opened, answers 0.
  if (bytes.size() >= 12) std::memcpy(&v, bytes.data() + 8, 4);
  return v;
}

}  // namespace

TEST_F(IndexFileTest, IndexFileOfAnEarlierVersionIsRebuiltNotRead) {
  {
    CIndexDataUtils first;
    EXPECT_TRUE(build(first));
  }
  // The same index as a whole, undamaged version 1 file: version field and checksum of that version.
  std::vector<unsigned char> bytes = fileBytes(indexPath());
  // The edits below touch bytes 8 to 11 and the last 8 bytes. More than 20 bytes means that these
  // two areas do not overlap.
  ASSERT_GT(bytes.size(), 20u);
  const std::uint32_t current = storedVersion(bytes);
  EXPECT_GT(current, 1u);
  const std::uint32_t one = 1;
  // The version must be changed before the sum is taken, because the checksum covers everything
  // except its own last 8 bytes. In the other order the file would count as damaged and not merely
  // as old.
  std::memcpy(bytes.data() + 8, &one, 4);
  const std::uint64_t sum = versionOneChecksum(bytes.data(), bytes.size() - 8);
  std::memcpy(bytes.data() + bytes.size() - 8, &sum, 8);
  std::ofstream(indexPath(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  ::testing::internal::CaptureStderr();
  CIndexDataUtils u;
  EXPECT_TRUE(build(u));  // filled from the source again
  EXPECT_FALSE(u.loadedFromFile());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // stale, not damaged
  EXPECT_EQ(lookUp(u, "2"), std::vector<long long>{5});
  // Stored again in the current version, which the next index loads.
  EXPECT_EQ(storedVersion(fileBytes(indexPath())), current);
  CIndexDataUtils again;
  EXPECT_FALSE(build(again));
  // Loading without a fill shows that the rebuild replaced the old file; otherwise every later
  // start would have to index the source again.
  EXPECT_TRUE(again.loadedFromFile());
}

TEST_F(IndexFileTest, ReadOnlyFolderKeepsTheIndexInMemory) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  // Read and execute permission still allow the folder to be listed and the source to be read, but
  // no file can be created. The index must then work from memory without failing the caller.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  CIndexDataUtils u;
  EXPECT_TRUE(build(u));
  EXPECT_FALSE(fs::exists(indexPath()));
  EXPECT_EQ(lookUp(u, "2"), std::vector<long long>{5});
  // The one remaining entry is the source file, so a temporary file left from an attempt to store
  // the index would show up here.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no stray file
}

TEST_F(IndexFileTest, IndexOfAFolderFollowsItsOtherFilesAndRecordCount) {
  const std::string index = (dir_ / "cache_stats.bin").string();
  auto start = [&](CIndexDataUtils& u, long long records) {
    // Passes a record count instead of the -1 used for a plain source file, and sets no index file
    // name of its own. CloseIndexFile gets the same count, so it is stored for comparison at the
    // next start.
    u.InitializeHash(nullptr, true, StringValue::classTag(), true, false, 0xFFFFFFFFu, names({"id"}),
                     WString(u"true"), fromUtf8(index), records, false);
    const bool filled = u.fillRequired();
    if (filled) u.AddToHash(WString(u"1"), 0);
    u.CloseIndexFile(records);
    return filled;
  };
  CIndexDataUtils a, b, c, d;
  EXPECT_TRUE(start(a, 1));
  // The second start with count 1 loads, which also shows that storing the index does not itself
  // count as a change of the folder. The third is filled because the count is now 2.
  EXPECT_FALSE(start(b, 1));
  EXPECT_TRUE(start(c, 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(source_) << "changed";
  // The count is still 2, as stored by the start before, so only the rewritten file beside the
  // index can cause this fill.
  EXPECT_TRUE(start(d, 2));
}

// Enough keys for the slot table to grow many times, duplicates among them, keys of every length
// from empty-free short ones to long ones (the arena ends off an 8-byte boundary): a stored and
// loaded hash answers every key as the hash that was filled did, and keeps growing when keys are
// added after loading.
TEST_F(IndexFileTest, LoadedHashAnswersLikeTheFilledOneAndGrowsAfterwards) {
  const auto keyText = [](int i) {
    // Appends 0 to 12 letters: 13 gives "13", 14 gives "14k". The digits end at the first letter,
    // so two numbers never make the same key while the lengths keep varying.
    return std::to_string(i) + std::string(static_cast<std::size_t>(i % 13), 'k');
  };
  constexpr int kKeys = 5000;
  const auto fill = [&](CIndexDataUtils& u, int from, int to) {
    WString key;
    for (int i = from; i < to; ++i) {
      // The positions are made up and need not exist in the source, since only the index is
      // queried. Key 14 gets 140 and then 141, key 15 just 150, and matches must keep that order.
      if (u.GetRefKey(names({keyText(i).c_str()}), key)) u.AddToHash(key, 10LL * i);
      // Every seventh key comes twice, further on.
      if (i % 7 == 0 && u.GetRefKey(names({keyText(i).c_str()}), key)) u.AddToHash(key, 10LL * i + 1);
    }
  };
  const auto start = [&](CIndexDataUtils& u) {
    u.indexFileName() = fromUtf8(indexPath());
    u.InitializeHash(nullptr, true, StringValue::classTag(), true, false, 0xFFFFFFFFu, names({"id"}),
                     WString(u"true"), fromUtf8(source_), -1, false);
  };
  const auto expected = [](int i) {
    std::vector<long long> out{10LL * i};
    if (i % 7 == 0) out.push_back(10LL * i + 1);
    return out;
  };
  {
    CIndexDataUtils filled;
    start(filled);
    ASSERT_TRUE(filled.fillRequired());
    fill(filled, 0, kKeys);
    filled.CloseIndexFile(-1);
    // Looks up a sample before any reload, so a fault in filling shows here and is not mistaken
    // for one in storing or loading.
    for (int i = 0; i < kKeys; i += 97) EXPECT_EQ(lookUp(filled, keyText(i).c_str()), expected(i)) << i;
  }
  CIndexDataUtils loaded;
  start(loaded);
  ASSERT_TRUE(loaded.loadedFromFile());
  // Counts distinct keys and not positions: the 715 keys entered twice do not raise it above 5000.
  EXPECT_EQ(loaded.keyCount(), static_cast<std::size_t>(kKeys));
  for (int i = 0; i < kKeys; ++i) ASSERT_EQ(lookUp(loaded, keyText(i).c_str()), expected(i)) << i;
  EXPECT_TRUE(lookUp(loaded, "absent").empty());
  // Adds 15,000 more keys to the loaded index, four times the original number in all. The sample
  // that follows covers old and new keys, because growth must not lose those that came from the
  // file.
  fill(loaded, kKeys, 4 * kKeys);
  for (int i = 0; i < 4 * kKeys; i += 31) ASSERT_EQ(lookUp(loaded, keyText(i).c_str()), expected(i)) << i;
}
