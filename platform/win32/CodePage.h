// Code-page conversion between byte text and UTF-16.
//
// The ANSI code page (CP_ACP) is UTF-8 with a byte-preserving rule: every byte that is not part of
// valid UTF-8 maps to U+DC80..U+DCFF on the way to UTF-16 and back to the same byte on the way out,
// so any byte string survives bytes -> UTF-16 -> bytes unchanged. Other code pages are reached by
// their Windows numbers through one table over iconv.
#pragma once

#include "platform/com/Types.h"

#include <string>
#include <string_view>

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_MACCP = 2;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF7 = 65000;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;

// The platform's contract: a length of -1 converts through the terminator (which is counted);
// an output size of 0 asks for the size needed; too small an output fails with
// ERROR_INSUFFICIENT_BUFFER and 0. The result is the number of units written or needed.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR bytes, int byteCount, OLECHAR* wide, int wideCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, const OLECHAR* wide, int wideCount, LPSTR bytes,
                        int byteCount, LPCSTR defaultChar, BOOL* usedDefaultChar);
UINT GetACP();
UINT GetOEMCP();
BOOL IsValidCodePage(UINT codePage);

namespace vlm {
// Whole-string forms for our own code; each sizes its output by need.
std::u16string AnsiToWide(std::string_view bytes);
std::string WideToAnsi(std::u16string_view wide);
// UTF-8 with the byte-preserving rule, the ANSI code page's own conversion.
std::u16string Utf8ToUtf16Preserving(std::string_view bytes);
std::string Utf16ToUtf8Preserving(std::u16string_view wide);
} // namespace vlm
