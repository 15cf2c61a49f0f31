#pragma once
// The few Windows conventions the library keeps on this platform: the process notification
// codes of DllMain, string resources, and deleting a file by its UTF-16 name.

#include "quorl/base_string.h"

using BOOL = int;
using HINSTANCE = void*;
using DWORD = unsigned long;
using LPVOID = void*;
using UINT = unsigned int;

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;
inline constexpr long E_FAIL = static_cast<long>(0x80004005L);
inline constexpr long S_OK = 0;

/// Copies string resource id into buffer (at most size - 1 units, zero-terminated); answers the
/// number of units copied, 0 when the resource does not exist.
int LoadStringW(HINSTANCE module, UINT id, quorl::wchar* buffer, int size);

/// Deletes the file named by a UTF-16 path; nonzero on success.
BOOL DeleteFileW(const quorl::wchar* path);
