// The text hash keeps its values: stored join indexes hold them, and one written before must
// still be found.
#include "quorl/text_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextHash, KeepsTheValuesStoredIndexesHold) {
  const std::pair<std::u16string, std::uint64_t> rows[] = {
      {u"", 0x9CA066F1A4AB2EEAull},
      {u"a", 0xE00E9B4C0DF901D2ull},
      {u"key", 0x785494C792CE7308ull},
      {u"four", 0xB60E10F8AF9F080Bull},  // one whole step of four units, nothing after it
      {u"seven u", 0x52AC9E04D0C65500ull},
      {u"caf\u00e9 \U0001F600 long key", 0xA0A7CAF6A917D7C7ull},
  };
  for (const auto& [text, hash] : rows) {
    SCOPED_TRACE(testing::PrintToString(text.size()));
    EXPECT_EQ(quorl::hashUnits(reinterpret_cast<const quorl::wchar*>(text.data()), text.size()), hash);
  }
}

}  // namespace
