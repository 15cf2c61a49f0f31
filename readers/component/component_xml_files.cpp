/*
 * Recognises definition files by name, lists a directory in a fixed order and keeps the resolved
 * paths already entered, so a caller that asks enter before listing each directory cannot loop.
 */
#include "readers/component/component_xml_files.h"

#include <algorithm>
#include <system_error>

#include "quorl/exception.h"

namespace fs = std::filesystem;

bool ComponentXmlFiles::isXmlName(const quorl::WString& name) {
  return name.size() >= 4 && name.substr(name.size() - 4).equalsAscii(".xml", true);
}

bool ComponentXmlFiles::enter(const quorl::WString& directory) {
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(quorl::toUtf8(directory)), ec);
  if (ec) return true;  // let the listing report what is wrong with it
  // Links are resolved first, so two routes to one directory give the same path and the second
  // insert yields false.
  return walked_.insert(canonical).second;
}

quorl::Array<ComponentXmlFiles::Entry> ComponentXmlFiles::entries(const quorl::WString& directory) {
  quorl::Array<Entry> out;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(quorl::toUtf8(directory)), ec), end; !ec && it != end;
       it.increment(ec)) {
    // An entry whose type cannot be read counts as a plain file; sharing ec would end the whole
    // listing.
    std::error_code typeError;
    out.add(Entry{quorl::fromUtf8(it->path().filename().string()), it->is_directory(typeError)});
  }
  if (ec) throw quorl::Exception(u"Cannot read the directory '%ls'", directory.c_str());
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    std::size_t n = std::min(a.name.size(), b.name.size());
    for (std::size_t i = 0; i < n; ++i) {
      auto x = quorl::foldAsciiCase(a.name[i]), y = quorl::foldAsciiCase(b.name[i]);
      if (x != y) return x < y;
    }
    // Names equal but for case, such as A.xml and a.xml, still get a fixed order.
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
  });
  return out;
}
