#include "output/HTTPStatus.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/CodePageTable.h"
#include "platform/win32/ValidUtf8.h"

#include <cstdio>
#include <strings.h>

namespace {

struct HTTPStatusWords {
    HRESULT code;
    const char* words;
};

const HTTPStatusWords kHTTPStatusWords[] = {
    {kKVBHTTPInvalidUrl, "not an address"},
    {kKVBHTTPCannotConnect, "connection refused"},
    {kKVBHTTPNotFound, "host not found"},
    {kKVBHTTPDownloadFailure, "transfer failed"},
    {kKVBHTTPTimeout, "time limit reached"},
    {kKVBHTTPUnknownProtocol, "not an http or https address"},
    {kKVBHTTPSecurityProblem, "TLS or certificate failure"},
    {kKVBHTTPRedirectFailed, "too many redirections: a redirect loop"},
    {kKVBHTTPTooLarge, "answer too large"},
    {kKVBHTTPStopped, "stopped at the time limit"},
};

std::string HTTPStatusWordsOf(HRESULT code) {
    for (const HTTPStatusWords& entry : kHTTPStatusWords)
        if (entry.code == code)
            return entry.words;
    const auto value = static_cast<uint32_t>(code);
    if ((value & 0xFFFF0000u) == 0x80190000u)
        return "HTTP status " + std::to_string(value & 0xFFFFu);
    return std::string();
}

// The charset parameter of a Content-Type value, unquoted; empty when there is none.
std::string HTTPStatusCharset(std::string_view contentType) {
    for (std::size_t at = contentType.find(';'); at != std::string_view::npos;
         at = contentType.find(';', at + 1)) {
        std::string_view parameter = contentType.substr(at + 1);
        parameter = parameter.substr(0, parameter.find(';'));
        const std::size_t start = parameter.find_first_not_of(" \t");
        if (start == std::string_view::npos || parameter.size() - start < 8 ||
            strncasecmp(parameter.data() + start, "charset=", 8) != 0)
            continue;
        std::string_view value = parameter.substr(start + 8);
        value = value.substr(0, value.find_last_not_of(" \t") + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::string();
}

// Charset names are short (the longest registered one has 45 characters): a server's label is shown to
// this many bytes, so that a long one does not fill the log line.
constexpr std::size_t kShownLabelBytes = 64;

// The label as the note shows it: cut after kShownLabelBytes, not inside a UTF-8 sequence, with "…".
std::string HTTPStatusShownLabel(std::string_view label) {
    if (label.size() <= kShownLabelBytes)
        return std::string(label);
    std::size_t cut = kShownLabelBytes;
    while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(label.substr(0, cut)) + "\u2026";
}

std::string HTTPStatusFromUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string wide(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        wide[i] = static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first);
    }
    return vlm::WideToAnsi(wide);
}

// The bytes converted from charset; as they are without one, for UTF-8 and UTF-7, and when the
// conversion fails.
std::string HTTPStatusConverted(std::string bytes, const vlm::CodePageInfo* charset) {
    if (!charset || charset->number == CP_UTF8 || charset->number == CP_UTF7)
        return bytes;
    // UTF-16 without a mark: little-endian unless named otherwise.
    if (charset->number == 1200 || charset->number == 1201)
        return HTTPStatusFromUtf16(bytes, charset->number == 1201);
    const int length = static_cast<int>(bytes.size());
    const int needed = MultiByteToWideChar(charset->number, 0, bytes.data(), length, nullptr, 0);
    if (needed <= 0)
        return bytes;
    std::u16string wide(static_cast<std::size_t>(needed), u'\0');
    MultiByteToWideChar(charset->number, 0, bytes.data(), length, wide.data(), needed);
    return vlm::WideToAnsi(wide);
}

// The text of format with code, then the code's words in brackets when it has some, then a line feed.
std::string HTTPStatusCodeText(const char* format, HRESULT code) {
    char text[96];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(code));
    const std::string words = HTTPStatusWordsOf(code);
    return std::string(text) + (words.empty() ? "" : " (" + words + ")") + "\n";
}

} // namespace

std::string KVBHTTPLoadFailureText(HRESULT code) {
    return HTTPStatusCodeText("Error. HTTP session failed to load document. Error code 0x%08x", code);
}

std::string KVBHTTPDocumentText(std::string bytes, std::string_view contentType, std::string& note) {
    note.clear();
    const auto starts = [&](std::string_view mark) { return std::string_view(bytes).starts_with(mark); };
    std::string text;
    // What the conversion followed, as the note names it.
    std::string followed;
    if (starts("\xEF\xBB\xBF")) {
        text = bytes.substr(3);
        followed = "UTF-8 as its byte-order mark says";
    } else if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        text = HTTPStatusFromUtf16(std::string_view(bytes).substr(2), bytes[0] == '\xFE');
        followed = "UTF-16 as its byte-order mark says";
    } else {
        const std::string label = HTTPStatusCharset(contentType);
        const vlm::CodePageInfo* charset = vlm::FindCharset(label);
        // A label the table knows is short; another is the server's to make as long as it likes.
        if (!label.empty())
            followed = "charset \"" + HTTPStatusShownLabel(label) + "\"" + (charset ? "" : " (unknown)");
        // UTF-7 hides markup from filters that look for it ("+ADw-script+AD4-" is "<script>"), which is
        // why browsers refuse it: it is never decoded.
        if (charset && charset->number == CP_UTF7)
            note = "the document's charset \"" + label + "\" is never decoded: it is kept as received";
        text = HTTPStatusConverted(std::move(bytes), charset);
    }
    if (vlm::IsValidUtf8(text))
        return text;
    if (note.empty())
        note = followed.empty() ? "the document names no charset and is not UTF-8"
                                : "the document is not in " + followed;
    note += "; its bytes that are no UTF-8 were read as Windows-1252";
    return vlm::ValidUtf8(std::move(text));
}

std::string KVBHTTPStartFailureText(HRESULT code) {
    return HTTPStatusCodeText("Error. HTTP session failed create moniker. Error code 0x%08x", code);
}

HRESULT KVBHTTPCodeOfCurlResult(CURLcode result) {
    switch (result) {
    case CURLE_OK:
        return S_OK;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return kKVBHTTPUnknownProtocol;
    case CURLE_URL_MALFORMAT:
        return kKVBHTTPInvalidUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return kKVBHTTPNotFound;
    case CURLE_COULDNT_CONNECT:
        return kKVBHTTPCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return kKVBHTTPTimeout;
    case CURLE_TOO_MANY_REDIRECTS:
        return kKVBHTTPRedirectFailed;
    case CURLE_FILESIZE_EXCEEDED:
        return kKVBHTTPTooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
        return kKVBHTTPStopped;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return kKVBHTTPSecurityProblem;
    default:
        return kKVBHTTPDownloadFailure;
    }
}

HRESULT KVBHTTPCodeOfStatus(long status) {
    if (status < 400 || status > 999)
        return S_OK;
    return static_cast<HRESULT>(0x80190000u + static_cast<unsigned>(status));
}

std::string KVBHTTPFilterDocument(std::string_view bytes) {
    std::string kept;
    kept.reserve(bytes.size());
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
            kept += c;
    return kept;
}
