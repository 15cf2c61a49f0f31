/*
 * Reads and writes integers and nullable narrow strings in the current record of a cache. The
 * cache's serialization version picks the layout on reading: older caches hold four-byte
 * little-endian integers, current ones the compact form, while the writers here produce only the
 * compact form. Reads must follow the order of the writes, since an integer and a string length
 * look alike in the bytes.
 */
#include "quorl/cache_coding.h"

#include <cstdint>

#include "byte_coding.h"

namespace quorl::coding {

// Does not return: it adds the cache's name and current record to the message and throws.
void failRecord(const vcCache& cache, const WString& text) {
  Exception e = Exception::fromText(text);
  const WString name = cache.getDisplayName().empty() ? W("(unnamed)") : cache.getDisplayName();
  e.appendMessage(u"Cache \"%ls\", record %d (numbered from 0)", name.c_str(), cache.getCurrentRecord());
  throw e;
}

// The step text becomes the message when the record ends early; by then the bytes that were left
// have already been consumed.
void readExactly(vcCache& cache, unsigned char* out, unsigned count, const char16_t* step) {
  if (cache.read(out, count) != count) failRecord(cache, WString(step));
}

int readOldInt(vcCache& cache) {
  unsigned char b[4];
  cache.GetBytes(b, 4);
  return static_cast<int>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                          static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

int readInt(vcCache& cache) {
  return cache.getSerializationVersion() < vcCache::kCurrentSerializationVersion ? readOldInt(cache)
                                                                                 : readCompactInt(cache);
}

void writeCompactInt(vcCache& out, int value) {
  unsigned char b[caches::kMostCompactIntBytes];
  out.write(b, static_cast<unsigned>(caches::putCompactInt(b, value) - b));
}

int readCompactInt(vcCache& cache) {
  // Most values are the first byte itself, read in place.
  if (cache.getRemainingBytes() > 0) {
    const unsigned char first = *cache.getCurrentBytes();
    // Values -16 to 15 are stored as multiples of 4, so 1, 2 and 3 are free to serve as heads.
    // Byte 20 gives 5, and 0xFC, which is -4 as a signed number, gives -1. A stored 0 fails this
    // test and is answered by the default case below.
    if (first > 3) {
      cache.skipBytes(1);
      return static_cast<signed char>(first) >> 2;
    }
  }
  unsigned char head;
  readExactly(cache, &head, 1, u"EOF reading int header");
  switch (head) {
    case 1: {
      unsigned char b;
      readExactly(cache, &b, 1, u"EOF reading int as byte");
      // The sign has to be restored from the stored width: -100 is stored as 1, 0x9C, and without
      // the signed cast it would come back as 156.
      return static_cast<signed char>(b);
    }
    case 2: {
      unsigned char b[2];
      readExactly(cache, b, 2, u"EOF reading int as short");
      // For example 200, too large for one signed byte, is stored as 2, 0xC8, 0x00.
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | b[1] << 8));
    }
    case 3: {
      unsigned char b[4];
      readExactly(cache, b, 4, u"EOF reading int as int");
      return static_cast<std::int32_t>(
          static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
          static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
    }
    default:
      // The value itself: the byte as a signed number, shifted right arithmetically by 2.
      return static_cast<signed char>(head) >> 2;
  }
}

// Stores the length plus one, which leaves 0 to mean null. Null is the byte 0, an empty string the
// byte 4, and "ab" the byte 12 followed by its two characters.
void writeNarrowString(vcCache& out, const NarrowString& text) {
  if (!text) {
    writeCompactInt(out, 0);
    return;
  }
  // The largest length let through is 0x7FFFFFFE, so adding one still fits an int.
  if (text->size() >= 0x7FFFFFFFu)
    throw Exception(u"A narrow string of %zu bytes is too long to store", text->size());
  writeCompactInt(out, static_cast<int>(text->size()) + 1);
  out.write(reinterpret_cast<const unsigned char*>(text->data()), static_cast<unsigned>(text->size()));
}

void readNarrowString(vcCache& cache, NarrowString& text) {
  if (cache.getSerializationVersion() < vcCache::kCurrentSerializationVersion) {
    unsigned char b[4];
    cache.GetBytes(b, 4);
    // The old layout states the plain length, so 0 gives an empty string and null cannot occur.
    const std::uint32_t n = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    if (n > cache.getRemainingBytes())
      failRecord(cache, format(u"EOF reading string: %u bytes stated, %llu left", n,
                               static_cast<unsigned long long>(cache.getRemainingBytes())));
    std::string s(n, '\0');
    for (std::uint32_t i = 0; i < n; ++i) cache.GetBytes(reinterpret_cast<unsigned char*>(&s[i]), 1);
    text = std::move(s);
    return;
  }
  const int length = readCompactInt(cache);
  if (length < 0) failRecord(cache, format(u"Bad string length %d", length));
  if (length == 0) {
    text.reset();
    return;
  }
  const unsigned n = static_cast<unsigned>(length - 1);
  // Tested before the resize, so that a damaged length fails with a message instead of asking for
  // up to 2 GB.
  if (n > cache.getRemainingBytes())
    failRecord(cache, format(u"EOF reading string: %u bytes stated, %llu left", n,
                             static_cast<unsigned long long>(cache.getRemainingBytes())));
  // A string already present is resized in place, which lets a caller reuse its memory from record
  // to record.
  if (!text) text.emplace();
  text->resize(n);
  if (n) readExactly(cache, reinterpret_cast<unsigned char*>(text->data()), n, u"EOF reading string");
}

}  // namespace quorl::coding
