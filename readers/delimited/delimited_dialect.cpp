// The delimited reader's header of several lines and the dialects its body read-ahead takes.

#include "readers/delimited/delimited_reader.h"

using quorl::WString;

void CDelimitedReader::joinHeaderNames() {
  // lineValues_ holds the header line just split; the texts of earlier lines are in headerTexts_.
  quorl::Array<WString> texts;
  texts.reserve(lineValues_.size());
  for (const delimited::LineValue& v : lineValues_)
    texts.push_back(v.undefined() ? WString() : WString(v.text, v.length));
  delimited::joinHeaderLine(headerTexts_, texts.data(), texts.size(), namesLinesRead_ == 0);
  ++namesLinesRead_;
  columnNames_.clear();
  for (const WString& text : headerTexts_)
    columnNames_.push_back(delimited::columnNameFromHeader(text.c_str(), text.length(), columnNames_.size()));
}

bool CDelimitedReader::dialectSuitsBody() const {
  // The read-ahead scans UTF-8 bytes, where only ASCII characters stand for themselves.
  auto suits = [](quorl::wchar c) { return c < 0x80 && c != '\n' && c != '\r'; };
  if (params_.quote && !suits(params_.quote)) return false;
  if (params_.escape && !suits(params_.escape)) return false;
  for (quorl::wchar c : params_.longDelimiter.str())
    if (!suits(c) || c == 0) return false;
  return true;
}
