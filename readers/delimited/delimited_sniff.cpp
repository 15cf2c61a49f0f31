// "Delimiter" Sniff: the dialect, preamble and header of each source (or zip member) are found
// from its first lines before they are read.

#include <cstdio>

#include "quorl/util.h"
#include "readers/delimited/delimited_reader.h"
#include "readers/delimited/dialect_sniffer.h"

using quorl::wchar;
using quorl::WString;

namespace {

// The sample: enough rows for the counts to tell candidates apart, little enough to hold twice.
constexpr int kSniffLines = 1000;
constexpr std::size_t kSniffUnits = std::size_t{1} << 20;

}  // namespace

void CDelimitedReader::SniffDialect() {
  sniffTried_ = true;
  sniffed_ = false;
  if (!params_.sniff) return;
  wrap(u"SniffDialect", [&] {
    quorl::vcStringReader& reader = lineReader();
    const bool zip = sourceFile().isZipArchive();
    quorl::Array<WString> lines;
    std::size_t units = 0;
    bool complete = false;
    for (int n = 0;; ++n) {
      if (n >= kSniffLines || units >= kSniffUnits) break;
      if (n > 0 && zip && reader.AtZipEOF()) {
        complete = true;
        break;
      }
      unsigned length = 0;
      const wchar* line = reader.GetLine(length);
      if (!line) {
        complete = true;
        break;
      }
      lines.push_back(reader.KeepText(line, length));
      units += length;
    }
    delimited::SniffHints hints;
    hints.quoteGiven = params_.quoteGiven;
    hints.quote = params_.quote;
    hints.escapeGiven = params_.escapeGiven;
    hints.escape = params_.escape;
    hints.headerGiven = params_.headerGiven;
    // Declared comment lines (taken as one line each) say nothing of the dialect.
    quorl::Array<WString> sample;
    if (params_.commentLinesDeclared) {
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (runLineTypes_.typeOf(i + 1) != delimited::kCommentLine) sample.push_back(lines[i]);
    }
    const delimited::SniffedDialect d =
        delimited::sniffDialect(params_.commentLinesDeclared ? sample : lines, complete, hints);
    // The lines go back newest first and come out again in the order read (as CheckLegalFormat).
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) reader.PushBack(std::move(*it));

    params_.delimiter = d.delimiter;
    params_.longDelimiter.clear();
    params_.spaceDelimited = d.delimiter == ' ';
    params_.quote = d.quote;
    params_.escape = d.escape;
    delimiterSettled_ = true;
    sniffed_ = true;
    // The declared comment lines stand; a preamble found is made of comment lines when none are.
    lineTypes_ = runLineTypes_;
    lineTypes_.dropType(delimited::kColumnNamesLine);
    lineTypes_.dropType(delimited::kColumnTypesLine);
    if (!params_.commentLinesDeclared && d.preambleLines > 0)
      lineTypes_.declare(1, d.preambleLines, delimited::kCommentLine);
    if (!params_.headerGiven) params_.hasColumnNames = d.header;
    delimited::declareHeadLines(params_, lineTypes_, [this](std::size_t first, std::size_t last, int type) {
      lineTypes_.declare(first, last, type);
    });
    sniffedDialect_ = d;
    if (params_.commentLinesDeclared) sniffedDialect_.preambleLines = 0;
    sniffedDialect_.header = params_.hasColumnNames;
    if (verbose_)
      std::fprintf(stderr, "info: Delimited Text Reader: \"%s\": sniffed %s\n",
                   quorl::toUtf8(currentSourcePath()).c_str(),
                   delimited::describeDialect(sniffedDialect_).c_str());
  });
}
