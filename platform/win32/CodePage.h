// Code-page conversion between byte text and UTF-16.
//
// The ANSI code page (CP_ACP) is UTF-8 with a byte-preserving rule: every byte that is not part of
// valid UTF-8 maps to U+DC80..U+DCFF on the way to UTF-16 and back to the same byte on the way out,
// so any byte string survives bytes -> UTF-16 -> bytes unchanged. Other code pages are reached by
// their Windows numbers through one table over iconv.
#pragma once

#include "platform/com/Types.h"
#include "platform/win32/LastError.h"

#include <string>
#include <string_view>

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_MACCP = 2;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF7 = 65000;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_COMPOSITE = 0x00000002;
inline constexpr DWORD MB_USEGLYPHCHARS = 0x00000004;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_DISCARDNS = 0x00000010;
inline constexpr DWORD WC_SEPCHARS = 0x00000020;
inline constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
inline constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// The platform's contract: a length of -1 converts through the terminator (which is counted);
// an output size of 0 asks for the size needed; too small an output fails with
// ERROR_INSUFFICIENT_BUFFER and 0. The result is the number of units written or needed.
// Other failures, each 0 with the last error set:
//   ERROR_INVALID_PARAMETER  null or empty input, a length below -1, a negative output size, a null
//                            output with a nonzero size, input and output in one buffer, or a code
//                            page that is neither symbolic (CP_ACP, CP_OEMCP = 437, CP_MACCP = 10000,
//                            CP_THREAD_ACP, CP_UTF8) nor an NLS row of the code-page table (the
//                            auto-select, HZ and user-defined pages are the multi-language
//                            service's only); for CP_UTF8 and CP_UTF7 also a default character or
//                            its used flag;
//   ERROR_INVALID_FLAGS      unknown flags, MB_PRECOMPOSED with MB_COMPOSITE, any flag but
//                            MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS for CP_UTF8, any flag for
//                            CP_UTF7, WC_ERR_INVALID_CHARS for a table page other than 54936;
//   ERROR_NO_UNICODE_TRANSLATION  invalid input under MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS.
// CP_ACP and CP_THREAD_ACP always keep every byte and never fail on content, whatever the flags.
// CP_UTF8 keeps bytes the same way unless the *_ERR_INVALID_CHARS flag asks for strict UTF-8.
// Table pages go through iconv: undecodable bytes become U+FFFD; a character the page lacks becomes
// the first byte of defaultChar ("?" when null) and sets *usedDefaultChar. There is no best fit
// (every call behaves as with WC_NO_BEST_FIT_CHARS) and MB_COMPOSITE / MB_USEGLYPHCHARS change
// nothing. A length of -1 stops at the first zero byte (or unit), which is written as one zero byte (or
// unit) in every page, so UTF-16 and UTF-32 bytes need a length.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR bytes, int byteCount, OLECHAR* wide,
                        int wideCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, const OLECHAR* wide, int wideCount, LPSTR bytes,
                        int byteCount, LPCSTR defaultChar, BOOL* usedDefaultChar);
// CP_UTF8 (65001): the ANSI code page is UTF-8 with the byte-preserving rule.
UINT GetACP();
// 437, the code page CP_OEMCP converts with.
UINT GetOEMCP();
// TRUE exactly for the NLS rows of the code-page table (which holds CP_UTF7 and CP_UTF8).
BOOL IsValidCodePage(UINT codePage);

namespace vlm {
// Whole-string forms for our own code; each sizes its output by need.
std::u16string AnsiToWide(std::string_view bytes);
std::string WideToAnsi(std::u16string_view wide);
// As WideToAnsi, for UTF-16 made by a script or a program rather than read from bytes: a lone surrogate
// outside U+DC80..U+DCFF (which stand for bytes) has no UTF-8 form and becomes U+FFFD, so that no
// store reads its three bytes as other characters.
std::string WideToAnsiReplacingLoneSurrogates(std::u16string_view wide);
// Length (1..4) of the valid UTF-8 sequence at bytes[i] with its code point, or 0 where the bytes are
// not valid UTF-8 (overlong forms, surrogates and values past U+10FFFF are not valid).
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t i, char32_t& codePoint);
// UTF-8 with the byte-preserving rule, the ANSI code page's own conversion.
std::u16string Utf8ToUtf16Preserving(std::string_view bytes);
std::string Utf16ToUtf8Preserving(std::u16string_view wide);
// The same conversions for a caller that holds the output itself (a BSTR): the exact length, then the
// units written into a buffer of that length.
std::size_t Utf16LengthPreserving(std::string_view bytes);
void Utf8ToUtf16Preserving(std::string_view bytes, char16_t* out);
} // namespace vlm
