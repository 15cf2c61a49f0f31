#include "quorl/training_data_coding.h"

#include <cstdint>

namespace quorl::trainingdata {

void readExactly(vcCache& cache, unsigned char* out, unsigned count, const char16_t* failure) {
  if (cache.read(out, count) != count) throw Exception(u"%ls", failure);
}

void writeCompactInt(vcCache& out, int value) {
  unsigned char b[5];
  unsigned n;
  if (value >= -16 && value <= 15) {
    b[0] = static_cast<unsigned char>(static_cast<unsigned>(value) << 2);
    n = 1;
  } else if (value >= -128 && value <= 127) {
    b[0] = 1;
    b[1] = static_cast<unsigned char>(value);
    n = 2;
  } else if (value >= -32768 && value <= 32767) {
    b[0] = 2;
    b[1] = static_cast<unsigned char>(value);
    b[2] = static_cast<unsigned char>(static_cast<unsigned>(value) >> 8);
    n = 3;
  } else {
    const auto u = static_cast<std::uint32_t>(value);
    b[0] = 3;
    for (int i = 0; i < 4; ++i) b[1 + i] = static_cast<unsigned char>(u >> (8 * i));
    n = 5;
  }
  out.write(b, n);
}

int readCompactInt(vcCache& cache) {
  unsigned char head;
  readExactly(cache, &head, 1, u"EOF reading int header");
  switch (head) {
    case 1: {
      unsigned char b;
      readExactly(cache, &b, 1, u"EOF reading int as byte");
      return static_cast<signed char>(b);
    }
    case 2: {
      unsigned char b[2];
      readExactly(cache, b, 2, u"EOF reading int as short");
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
      return static_cast<signed char>(head) >> 2;
  }
}

namespace {

bool oldForm(const vcCache& cache) {
  return cache.getSerializationVersion() < vcCache::kCurrentSerializationVersion;
}

int readOldInt(vcCache& cache) {
  unsigned char b[4];
  cache.GetBytes(b, 4);
  return static_cast<int>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                          static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

int readCount(vcCache& cache) {
  const int n = readInt(cache);
  if (n < 0) throw Exception(u"Bad item count %d in stored training data", n);
  return n;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

int readInt(vcCache& cache) { return oldForm(cache) ? readOldInt(cache) : readCompactInt(cache); }

void writeWideString(vcCache& out, const OptionalWString& text) {
  if (!text) {
    writeCompactInt(out, 0);
    return;
  }
  std::string bytes;
  int characters = 0;
  const WString& t = *text;
  for (std::size_t i = 0; i < t.size(); ++i, ++characters) {
    std::uint32_t c = t[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00u);
      ++i;
    }
    appendUtf8(bytes, c);
  }
  writeCompactInt(out, characters + 1);
  out.write(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
}

void readWideString(vcCache& cache, OptionalWString& text) {
  if (oldForm(cache)) {
    const int n = readOldInt(cache);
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
    if (cp > 0xFFFF && cp <= 0x10FFFF) {
      cp -= 0x10000;
      s.push_back(static_cast<wchar>(0xD800 + (cp >> 10)));
      s.push_back(static_cast<wchar>(0xDC00 + (cp & 0x3FF)));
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
  if (static_cast<std::uint64_t>(n) > cache.getRemainingBytes())
    throw Exception(u"EOF reading integer array of %d items", n);
  items.clear();
  for (int i = 0; i < n; ++i) items.add(readInt(cache));
}

void writeDataRecord(vcCache& out, iDataRecord* record) {
  if (!record) throwNullDereference();
  std::string className =
      record->findAs(CDataRecord::classTag()) ? CDataRecord::classTag().text() : record->getClassTag().text();
  writeCompactInt(out, static_cast<int>(className.size()) + 1);
  out.write(reinterpret_cast<const unsigned char*>(className.data()),
            static_cast<unsigned>(className.size()));
  writeCompactInt(out, record->getRecordCode());
  writeCompactInt(out, record->getOutcome());
  iPropertyCollection* props = record->getProperties();
  const bool hasContent = record->hasNode() || (props && props->getCount() > 0);
  writeCompactInt(out, hasContent ? 1 : 0);
  if (hasContent) out.AddRecordContent(props, record->getNode());
}

}  // namespace quorl::trainingdata
