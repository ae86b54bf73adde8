// The status texts the HTTP download engine leaves in a URL record, and the codes they carry. The
// codes are those the platform's URL monikers give for the same failures, so rules that look for them
// keep working; an HTTP answer of 400 or more carries FACILITY_HTTP with the status as its code.
#pragma once

#include "platform/com/HResult.h"
#include "platform/com/Types.h"

#include <curl/curl.h>

#include <string>
#include <string_view>

inline constexpr const char* kKVBHTTPSuccess = "Success";

inline constexpr HRESULT kKVBHTTPInvalidUrl = static_cast<HRESULT>(0x800C0002);    // INET_E_INVALID_URL
inline constexpr HRESULT kKVBHTTPCannotConnect = static_cast<HRESULT>(0x800C0004); // INET_E_CANNOT_CONNECT
inline constexpr HRESULT kKVBHTTPNotFound = static_cast<HRESULT>(0x800C0005); // INET_E_RESOURCE_NOT_FOUND
inline constexpr HRESULT kKVBHTTPDownloadFailure =
    static_cast<HRESULT>(0x800C0008);                                        // INET_E_DOWNLOAD_FAILURE
inline constexpr HRESULT kKVBHTTPTimeout = static_cast<HRESULT>(0x800C000B); // INET_E_CONNECTION_TIMEOUT
inline constexpr HRESULT kKVBHTTPUnknownProtocol =
    static_cast<HRESULT>(0x800C000D); // INET_E_UNKNOWN_PROTOCOL
inline constexpr HRESULT kKVBHTTPSecurityProblem =
    static_cast<HRESULT>(0x800C000E);                                               // INET_E_SECURITY_PROBLEM
inline constexpr HRESULT kKVBHTTPRedirectFailed = static_cast<HRESULT>(0x800C0014); // INET_E_REDIRECT_FAILED
// ERROR_FILE_TOO_LARGE as an HRESULT: the answer passed a size limit.
inline constexpr HRESULT kKVBHTTPTooLarge = static_cast<HRESULT>(0x800700DF);
// A download stopped before it ended (E_ABORT).
inline constexpr HRESULT kKVBHTTPStopped = static_cast<HRESULT>(0x80004004);

// "Error. HTTP session failed to load document. Error code 0x%08x (WORDS)\n", with a few words for the
// common codes (a redirect loop, an answer too large, the time limit, a refused connection, an HTTP
// status); without them for others.
std::string KVBHTTPLoadFailureText(HRESULT code);
// "Error. HTTP session failed create moniker. Error code 0x%08x\n", with words as above: an address that
// cannot be requested.
std::string KVBHTTPStartFailureText(HRESULT code);
// The code of a transfer libcurl ended with result.
HRESULT KVBHTTPCodeOfCurlResult(CURLcode result);
// 0x80190000 + status for an HTTP status of 400 to 999 (FACILITY_HTTP), else S_OK.
HRESULT KVBHTTPCodeOfStatus(long status);
// The answer's bytes as text of the process (UTF-8): converted from the charset its byte-order mark
// (UTF-8, UTF-16) or else its Content-Type names; as received when it names none, UTF-8, UTF-7 (never
// decoded) or one without a conversion. Bytes that are then no valid UTF-8 (a label that lies, an
// unknown one, none) are read as Windows-1252. note says what was not as labelled, in words that follow
// the document's address, the server's label cut after 64 bytes ("…"), and is empty when all was.
std::string KVBHTTPDocumentText(std::string bytes, std::string_view contentType, std::string& note);
// The document as the engine hands it out: every byte of 0x20 or more, tab, line feed and carriage
// return kept, every other byte dropped.
std::string KVBHTTPFilterDocument(std::string_view bytes);
