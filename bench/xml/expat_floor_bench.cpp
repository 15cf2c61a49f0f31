// Bare expat with empty handlers over the file in 4096-byte chunks: the floor for any reader
// built on it.

#include <expat.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "bench_report.h"

namespace {
long long g_records = 0;
const char* g_tag = "record";
void XMLCALL onStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL onEnd(void*, const XML_Char* name) {
  // Counted at the end tag, so an element cut off by a parse error is not counted, while a nested
  // element of the same name is.
  if (std::strcmp(name, g_tag) == 0) ++g_records;
}
void XMLCALL onText(void*, const XML_Char*, int) {}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [TAG]\n", argv[0]);
    return 2;
  }
  if (argc > 2) g_tag = argv[2];
  const auto start = std::chrono::steady_clock::now();
  std::ifstream in(argv[1], std::ios::binary);
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetElementHandler(p, onStart, onEnd);
  XML_SetCharacterDataHandler(p, onText);
  std::vector<char> buf(4096);
  bool ok = true;
  while (ok) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto n = static_cast<int>(in.gcount());
    // The read that finds no more bytes gives n == 0, which passes the final flag with an empty
    // chunk: 10000 bytes go in as 4096, 4096, 1808 and then 0. Expat reports an unclosed element
    // only at that last call. A file that cannot be opened gives 0 at once and ends as a parse
    // error, since an empty document has no root element.
    ok = XML_Parse(p, buf.data(), n, n == 0) == XML_STATUS_OK;
    if (n == 0) break;
  }
  XML_ParserFree(p);
  if (!ok) {
    std::fprintf(stderr, "parse error\n");
    return 1;
  }
  report("expat, empty handlers", argv[1], g_records,
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
