/*
 * Writes and reads the parts of stored training data: optional strings, byte arrays, integer
 * arrays and records. Strings and arrays start with a compact count, which the readers check
 * before relying on it. String reading also takes an older layout, chosen by the serialization
 * version of the cache.
 */
#include "quorl/training_data_coding.h"

#include <cstdint>

#include "quorl/cache_record_codec.h"
#include "quorl/utf.h"

namespace quorl::trainingdata {

namespace {

bool oldForm(const vcCache& cache) {
  return cache.getSerializationVersion() < vcCache::kCurrentSerializationVersion;
}

int readCount(vcCache& cache) {
  const int n = readInt(cache);
  // Callers cast the count to an unsigned type, where a negative one would turn into a huge
  // number.
  if (n < 0) throw Exception(u"Bad item count %d in stored training data", n);
  return n;
}

}  // namespace

void writeWideString(vcCache& out, const OptionalWString& text) {
  if (!text) {
    // Zero stands for an absent string, which keeps it apart from an empty one.
    writeCompactInt(out, 0);
    return;
  }
  std::string bytes;
  // The stored count is of characters; a lone surrogate keeps its own form, so that it reads back.
  const int characters =
      static_cast<int>(appendUtf8(bytes, text->data(), text->size(), LoneSurrogate::kKeep));
  // One is added to make room for the absent mark: an empty string is stored as 1, and "abc" as 4
  // followed by three bytes.
  writeCompactInt(out, characters + 1);
  out.write(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
}

void readWideString(vcCache& cache, OptionalWString& text) {
  if (oldForm(cache)) {
    // The old form has a plain length and two bytes per character, low byte first. It has no mark
    // for an absent string, so length 0 gives an empty one.
    const int n = coding::readOldInt(cache);
    if (n < 0) throw Exception(u"Bad string length %d in stored training data", n);
    WString s;
    for (int i = 0; i < n; ++i) {
      unsigned char b[2];
      cache.GetBytes(b, 2);
      s.push_back(static_cast<wchar>(b[0] | b[1] << 8));
    }
    text = std::move(s);
    return;
  }
  const int length = readCompactInt(cache);
  if (length <= 0) {
    if (length < 0) throw Exception(u"Bad string length %d in stored training data", length);
    text.reset();
    return;
  }
  // This counts characters, not bytes or UTF-16 units: each pass reads one lead byte and its
  // followers, and s can end up longer than the count.
  const int characters = length - 1;
  WString s;
  for (int i = 0; i < characters; ++i) {
    unsigned char lead;
    if (cache.read(&lead, 1) != 1)
      throw Exception(u"EOF reading byte %d in string of length %d", i + 1, characters);
    if (lead < 0x80) {
      s.push_back(lead);
      continue;
    }
    int follow;
    std::uint32_t cp;
    // The lead byte tells how many bytes follow and gives the top bits; each follower adds six
    // more. For E2 82 AC, follow is 2 and cp goes from 2 to 0x82 to 0x20AC.
    if ((lead & 0xE0) == 0xC0)
      follow = 1, cp = lead & 0x1Fu;
    else if ((lead & 0xF0) == 0xE0)
      follow = 2, cp = lead & 0x0Fu;
    else if ((lead & 0xF8) == 0xF0)
      follow = 3, cp = lead & 0x07u;
    else if ((lead & 0xFC) == 0xF8)
      follow = 4, cp = lead & 0x03u;
    else if ((lead & 0xFE) == 0xFC)
      follow = 5, cp = lead & 0x01u;
    else
      throw Exception(u"EOF reading wchar_t additional bytes");
    unsigned char more[5];
    readExactly(cache, more, static_cast<unsigned>(follow), u"EOF reading wchar_t additional bytes");
    for (int k = 0; k < follow; ++k) cp = (cp << 6) | (more[k] & 0x3Fu);
    // Characters in this range need a surrogate pair. Smaller ones, lone surrogates among them,
    // are stored as a single unit below.
    if (cp > 0xFFFF && cp <= 0x10FFFF) {
      appendUtf16(s, cp);
    } else {
      // Five- and six-byte sequences name no Unicode character; their low 16 bits are kept.
      s.push_back(static_cast<wchar>(cp & 0xFFFF));
    }
  }
  text = std::move(s);
}

void writeByteArray(vcCache& out, const Array<unsigned char>& bytes) {
  writeCompactInt(out, static_cast<int>(bytes.size()));
  if (!bytes.empty()) out.write(bytes.data(), static_cast<unsigned>(bytes.size()));
}

void readByteArray(vcCache& cache, Array<unsigned char>& bytes) {
  const int n = readCount(cache);
  // Checked before the array is sized, so a damaged count cannot ask for more memory than there
  // are bytes left.
  if (static_cast<std::uint64_t>(n) > cache.getRemainingBytes())
    throw Exception(u"EOF reading byte array of %d bytes", n);
  bytes.assign(static_cast<std::size_t>(n), 0);
  if (n) cache.GetBytes(bytes.data(), n);
}

void writeIntArray(vcCache& out, const Array<int>& items) {
  writeCompactInt(out, static_cast<int>(items.size()));
  for (int v : items) writeCompactInt(out, v);
}

void readIntArray(vcCache& cache, Array<int>& items) {
  const int n = readCount(cache);
  // An integer takes at least one byte, so a count above the bytes left cannot be met.
  if (static_cast<std::uint64_t>(n) > cache.getRemainingBytes())
    throw Exception(u"EOF reading integer array of %d items", n);
  items.clear();
  for (int i = 0; i < n; ++i) items.add(readInt(cache));
}

void writeDataRecord(vcCache& out, iDataRecord* record) { coding::writeRecord(out, record); }

}  // namespace quorl::trainingdata
