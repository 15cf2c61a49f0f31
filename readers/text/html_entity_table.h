#pragma once
// The HTML named character references: each name (with its ';', or without it for the legacy
// names HTML also accepts so) and the one or two code points it stands for. The table is
// generated (html_entity_table.cpp) and sorted by name in byte order.

#include <cstddef>

namespace kex {

struct HtmlEntity {
  const char* name;
  char32_t first;
  char32_t second;  // 0 when the name stands for one code point
};

extern const HtmlEntity kHtmlEntities[];
extern const std::size_t kHtmlEntityCount;

}  // namespace kex
