/*
 * Stands in for two Windows calls, using the built-in string table and the host's file layer.
 */
#include "frame/platform/windows_layer.h"

#include "frame/platform/string_resources.h"
#include "quorl/platform_files.h"

int LoadStringW(HINSTANCE, UINT id, quorl::wchar* buffer, int size) {
  const char16_t* text = kex::findStringResource(id);
  if (!text || !buffer || size <= 0) return 0;
  int n = 0;
  // One unit is kept for the terminator: with size 5, "KexBaseSources" becomes "KexB" and the
  // result is 4.
  while (text[n] && n < size - 1) {
    buffer[n] = static_cast<quorl::wchar>(text[n]);
    ++n;
  }
  buffer[n] = 0;
  return n;
}

BOOL DeleteFileW(const quorl::wchar* path) {
  if (!path) return 0;
  return quorl::platform::deleteFile(quorl::WString(path)) ? 1 : 0;
}
