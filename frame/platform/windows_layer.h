#pragma once
// The few Windows conventions the library keeps on this platform: the types and the process
// notification codes of DllMain, and the result codes of the entry points.

using BOOL = int;
using HINSTANCE = void*;
using DWORD = unsigned long;
using LPVOID = void*;

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;
inline constexpr long E_FAIL = static_cast<long>(0x80004005L);
inline constexpr long S_OK = 0;
