// The delimited reader as the lookup side of a join: createIndex builds a hash from key texts to
// line positions (one source) or to record numbers of the record cache (several sources), and the
// look-ups read the matching lines again.

#include <algorithm>

#include "quorl/cache_record_codec.h"
#include "quorl/node.h"
#include "quorl/util.h"
#include "readers/delimited/delimited_reader.h"
#include "readers/delimited/dialect_splitter.h"
#include "readers/delimited/key_column_scanner.h"

using quorl::iPropertyCollection;
using quorl::wchar;
using quorl::WString;

namespace {

constexpr std::size_t kLookupBlockBytes = 4096;
// A plain source up to this size is read into memory once and looked up there; larger files,
// gzip and zip sources read a small block per look-up.
constexpr std::size_t kHeldSourceBytes = std::size_t{256} << 20;

class LookupLines final : public delimited::PhysicalLines {
 public:
  explicit LookupLines(quorl::vcStringReader& reader) : reader_(reader) {}
  const wchar* nextLine(unsigned& length) override { return reader_.GetLine(length); }
  bool atMemberEnd() override { return reader_.AtZipEOF(); }

 private:
  quorl::vcStringReader& reader_;
};

bool sameNameNoCase(const WString& a, const WString& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (quorl::foldAsciiCase(a[i]) != quorl::foldAsciiCase(b[i])) return false;
  return true;
}

// The column index a key name of the form Column<n> gives, or -1.
long long numberedColumn(const WString& name) {
  static const WString prefix(u"Column");
  if (name.size() <= prefix.size() || !sameNameNoCase(WString(name.data(), prefix.size()), prefix)) return -1;
  const wchar* end = nullptr;
  long long n = 0;
  try {
    n = quorl::util::stringToInteger(name.c_str() + prefix.size(), &end, true);
  } catch (const quorl::Exception&) {
    return -1;
  }
  return n >= 1 && n <= 0xFFFFFFFFLL ? n - 1 : -1;
}

// Whether an answer's line can be split where it lies and stored as plain texts: not when every
// following line is gathered too, or values become arrays.
bool linesCutWhereTheyLie(const delimited::DelimitedParameters& p) {
  return !p.allLines && !p.parseArrayStrings && !p.multipleValues;
}

}  // namespace

void CDelimitedReader::ConvertMultipleFilesToCache(quorl::iContext* ctx) {
  wrap(u"ConvertMultipleFilesToCache", [&] {
    quorl::Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
    recordCache_->Clear(nullptr);
    for (;;) {
      const quorl::ComponentState state = onProcess(ctx, record.get());
      if (state == quorl::kStateDone || state == quorl::kStateReaderStop) break;
      quorl::coding::writeRecord(*recordCache_, record.get());
      recordCache_->SaveRecord();
    }
    convertedToCache_ = true;
  });
}

quorl::Array<std::uint32_t> CDelimitedReader::findKeyColumns(const quorl::Array<WString>& keyNames) {
  quorl::Array<std::uint32_t> columns;
  for (const WString& name : keyNames) {
    if (params_.hasColumnNames) {
      std::size_t found = columnNames_.size();
      for (std::size_t c = 0; c < columnNames_.size() && found == columnNames_.size(); ++c)
        if (sameNameNoCase(columnNames_[c], name)) found = c;
      if (found < columnNames_.size()) {
        columns.push_back(static_cast<std::uint32_t>(found));
      } else if (!listType()) {
        throw quorl::Exception(u"Did not find join key \"%ls\" in the join source file", name.c_str());
      }
    } else {
      const long long column = numberedColumn(name);
      if (column >= 0) {
        columns.push_back(static_cast<std::uint32_t>(column));
      } else if (!listType()) {
        throw quorl::Exception(
            u"Cannot join against delimited file with no column names with name \"%ls\": name "
            u"is of the form Column<n>\n",
            name.c_str());
      }
    }
  }
  if (columns.empty())
    throw quorl::Exception(u"Did not find any of the JoinUsing keys in the join source file");
  return columns;
}

void CDelimitedReader::createIndex(quorl::iContext* ctx, const quorl::Array<WString>& keyNames,
                                   bool caseSensitive, const quorl::ClassTag& keyType, bool flag,
                                   bool listType) {
  wrap(u"createIndex", [&] {
    abandonBody();
    convertedToCache_ = false;
    // The source is opened again: bytes held from it before may be out of date.
    lookupRecord_.source().release();
    const quorl::ComponentState state = onInitialize(ctx);
    // The index is built by moving the line reader about: the body is read serially.
    if (GetNumSources() <= 1) abandonBody();
    if (GetNumSources() > 1) ConvertMultipleFilesToCache(ctx);
    const auto limit = static_cast<unsigned>(recordLimit() == -1 ? 0xFFFFFFFFu : recordLimit());
    // An index over the record cache stands for every source; it is kept in memory only, since the
    // file of one source cannot tell whether the others changed.
    WString useIndexFile = params_.useIndexFileText;
    if (convertedToCache_ || state == quorl::kStateDone) {
      indexFileName().clear();
      useIndexFile = WString(u"false");
    }
    InitializeHash(ctx, caseSensitive, keyType, flag, listType, limit, keyNames, useIndexFile,
                   currentSourcePath(), -1, false);
    // A look-up's line is asked for from memory as soon as the hash knows where it is.
    hintPositions(
        [](const void* held, long long position) {
          static_cast<const delimited::HeldSource*>(held)->prefetch(position);
        },
        &lookupRecord_.source());
    if (convertedToCache_) {
      if (fillRequired()) indexRecordCache();
      return;
    }
    if (state == quorl::kStateDone || !sourceFile().isOpen()) return;

    quorl::vcStringReader& reader = lineReader();
    reader.Seek(0);
    lineNumber_ = 0;
    if (!sniffTried_) SniffDialect();
    if (params_.hasColumnNames) {
      LookupLines lines(reader);
      // A sniffed preamble goes before the names; every header line makes them.
      const std::size_t skip = params_.sniff ? lineTypes_.firstLineNotOf({delimited::kCommentLine}) - 1 : 0;
      namesLinesRead_ = 0;
      for (std::size_t k = 0; k < skip + params_.headerLines; ++k) {
        std::size_t length = 0;
        const wchar* line = logicalLines_.read(lines, splitRules(), lineNumber_, length);
        static const wchar kNoLine[1] = {0};
        if (!line) {
          line = kNoLine;
          length = 0;
        }
        if (k < skip) continue;
        if (k == skip) FigureOutDelimiter(line, length);
        ProcessColumnNames(line, length);
      }
    }
    if (!fillRequired()) return;
    indexSingleSource(findKeyColumns(keyNames));
  });
}

void CDelimitedReader::indexSingleSource(const quorl::Array<std::uint32_t>& keyColumns) {
  quorl::vcStringReader& reader = lineReader();
  // The look-ups that follow read the lines again: a plain file is read whole now, once (UTF-8 by
  // the look-ups themselves, UTF-16 by the line reader). A stored index that is reused reads it
  // at the first look-up instead.
  if (!(linesCutWhereTheyLie(params_) && lookupRecord_.source().hold(sourceFile(), kHeldSourceBytes)))
    reader.HoldWholeSource(kHeldSourceBytes);
  LookupLines lines(reader);
  std::vector<quorl::CIndexDataUtils::KeyPart> parts;
  parts.reserve(keyColumns.size());
  delimited::KeyColumnScanner scanner(keyColumns);
  const long long limit = recordLimit();
  long long indexed = 0;
  // After the first lines the rest of the stream is estimated from its size, and the hash is
  // made room for at once instead of growing step by step.
  constexpr long long kSampleLines = 64;
  constexpr long long kOffsetBits = (1LL << 40) - 1;
  const long long streamSize = sourceFile().streamSize();
  const long long sampleStart = reader.GetPosition() & kOffsetBits;
  std::size_t sampleKeyUnits = 0;
  for (;;) {
    if (indexed == kSampleLines && streamSize > 0) {
      const long long sampled = (reader.GetPosition() & kOffsetBits) - sampleStart;
      if (sampled > 0) {
        // Short lines at the top make the estimate high: it is bounded, the hash grows past it.
        constexpr double kMostKeys = 1 << 23;
        const double lines = static_cast<double>(streamSize - sampleStart) / sampled * kSampleLines * 1.05;
        const std::size_t perLine = listType() ? keyColumns.size() : 1;
        ReserveKeys(static_cast<std::size_t>(std::min(lines * perLine, kMostKeys)),
                    sampleKeyUnits / kSampleLines + 1);
      }
    }
    if (limit != -1 && indexed >= limit) break;
    if (reader.AtZipEOF()) break;
    const long long position = reader.GetPosition();
    // A physical line without quotes is a logical line by itself, and only its key columns are
    // cut out; any other line goes through the logical line reader and the line splitter.
    unsigned physical = 0;
    const wchar* line = reader.GetLine(physical);
    if (!line) {
      ++lineNumber_;
      break;
    }
    std::size_t length = physical > 0 && line[physical - 1] == '\n' ? physical - 1 : physical;
    // The delimiter of a source without column names is settled on its first logical line.
    const bool settlesDelimiter = indexed == 0 && !params_.hasColumnNames;
    ++indexed;
    if (!settlesDelimiter && scanner.scan(line, length, splitRules())) {
      ++lineNumber_;
      if (listType()) {
        for (std::size_t i = 0; i < keyColumns.size(); ++i) {
          if (!scanner.present(i)) continue;
          const delimited::LineValue& v = scanner.value(i);
          if (!v.undefined() && v.length > 0) AddValueToHash(v.text, v.length, position);
        }
        continue;
      }
      parts.clear();
      for (std::size_t i = 0; i < keyColumns.size(); ++i) {
        if (!scanner.present(i)) continue;
        const delimited::LineValue& v = scanner.value(i);
        if (v.undefined() || v.length == 0) break;
        parts.push_back({v.text, v.length});
      }
    } else {
      if (delimited::quoteLeftOpen(line, length, splitRules(), false)) {
        // A quoted value runs on into the next lines: the logical line reader joins them.
        reader.PushBack(line);
        line = logicalLines_.read(lines, splitRules(), lineNumber_, length);
        if (!line) break;
      } else {
        ++lineNumber_;
      }
      if (settlesDelimiter) FigureOutDelimiter(line, length);
      ProcessLineIntoValues(line, length);
      if (listType()) {
        for (std::uint32_t c : keyColumns) {
          if (c >= lineValues_.size()) continue;
          const delimited::LineValue& v = lineValues_[c];
          if (!v.undefined() && v.length > 0) AddValueToHash(v.text, v.length, position);
        }
        continue;
      }
      parts.clear();
      for (std::uint32_t c : keyColumns) {
        if (c >= lineValues_.size()) continue;
        const delimited::LineValue& v = lineValues_[c];
        if (v.undefined() || v.length == 0) break;
        parts.push_back({v.text, v.length});
      }
    }
    if (GetRefKey(parts.data(), parts.size(), keyText_)) AddToHash(keyText_, position);
    sampleKeyUnits += keyText_.size();
  }
  CloseIndexFile(-1);
}

void CDelimitedReader::indexRecordCache() {
  quorl::Ptr<quorl::iDataRecord> record(quorl::CDataRecord::newInstance());
  quorl::Array<WString> values;
  const int count = recordCache_->getRecordCount();
  for (int i = 0; i < count; ++i) {
    recordCache_->GetRecord(i);
    quorl::coding::readRecord(*recordCache_, record);
    iPropertyCollection* props = record->getProperties();
    if (listType()) {
      for (const WString& name : keyNames())
        if (const quorl::iProperty* p = props->findProperty(name); p && p->getValue())
          AddToHash(p->getValue()->getString(), i);
      continue;
    }
    values.clear();
    for (const WString& name : keyNames()) {
      const quorl::iProperty* p = props->findProperty(name);
      if (!p || !p->getValue()) break;
      values.push_back(p->getValue()->getString());
    }
    if (GetRefKey(values, keyText_)) AddToHash(keyText_, i);
  }
}

void CDelimitedReader::getDataAtPosition(long long position, quorl::Ptr<quorl::iDataRecord>& out) {
  wrap(u"getDataAtPosition", [&] {
    abandonBody();
    if (convertedToCache_) {
      out = quorl::CDataRecord::newInstance();
      recordCache_->GetRecord(static_cast<int>(static_cast<std::uint32_t>(position)));
      quorl::coding::readRecord(*recordCache_, out);
      return;
    }
    delimited::HeldSource& bytes = lookupRecord_.source();
    const bool direct = linesCutWhereTheyLie(params_);
    if (direct && !bytes.tried()) bytes.hold(sourceFile(), kHeldSourceBytes);
    bytes.prefetch(position);
    quorl::CBaseNode& node = lookupRecord_.next(out);
    if (direct && bytes.held() && delimiterSettled_) {
      // A line whose quotes close on it is a logical line by itself: it is decoded from the bytes
      // held, split and handed to the answer's node in one step.
      std::size_t length = 0;
      const wchar* line = bytes.line(position, length);
      lineNumber_ = 0;
      if (!line) {
        PostProcess(out.get());
        return;
      }
      if (!delimited::quoteLeftOpen(line, length, splitRules(), false)) {
        ProcessLineIntoValues(line, length);
        if (!lookupRecord_.fillNode(lineValues_, columnNames_, params_.addEmptyProperties))
          ProcessSingleLine(node.getNodeProperties(), line, length);
        PostProcess(out.get());
        return;
      }
    }
    // Look-ups jump about the file: small blocks keep each one from reading far ahead.
    quorl::vcStringReader& reader = lineReader();
    if (bytes.held() || !reader.HoldWholeSource(kHeldSourceBytes)) reader.setBlockSize(kLookupBlockBytes);
    reader.Seek(position);
    lineNumber_ = static_cast<unsigned>(-1);  // the next line read is line 0, a data line
    // Every line read from here is data, also the later ones "AllLines" reads: the declared line
    // types describe the top of the source, not the lines after a match.
    delimited::LineTypes declared;
    declared.swap(lineTypes_);
    try {
      ProcessDataLine(nullptr, node.getNodeProperties());
    } catch (...) {
      lineTypes_.swap(declared);
      throw;
    }
    lineTypes_.swap(declared);
    PostProcess(out.get());
  });
}

int CDelimitedReader::getDataByKey(iPropertyCollection* key,
                                   quorl::Array<quorl::Ptr<quorl::iDataRecord>>& out) {
  return wrap(u"getDataByKey", [&]() -> int {
    out.clear();
    if (!GetKey(key, keyText_)) return quorl::iIndexData::kNoKey;
    GetFromHash(keyText_);
    if (matches().empty()) return quorl::iIndexData::kNoMatch;
    const std::vector<long long> found = matches();
    out.resize(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) getDataAtPosition(found[i], out[i]);
    return quorl::iIndexData::kMatched;
  });
}

int CDelimitedReader::getNextDataByKey(iPropertyCollection* key, quorl::Ptr<quorl::iDataRecord>& out) {
  return wrap(u"getNextDataByKey", [&]() -> int {
    out.reset();
    const int result = setKey(key);
    if (result != quorl::iIndexData::kMatched) return result;
    if (cursor() >= matchCount()) return quorl::iIndexData::kNoFurtherMatch;
    const long long position = matches()[cursor()++];
    getDataAtPosition(position, out);
    return quorl::iIndexData::kMatched;
  });
}

long long CDelimitedReader::getDataCountByKey(iPropertyCollection* key) {
  return wrap(u"getDataCountByKey", [&]() -> long long {
    setKey(key);
    return static_cast<long long>(matchCount());
  });
}

int CDelimitedReader::resetKey() {
  return wrap(u"resetKey", [&]() -> int { return setKey(nullptr); });
}
