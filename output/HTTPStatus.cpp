#include "output/HTTPStatus.h"

#include <cstdio>

namespace {

std::string HTTPStatusCodeText(const char* format, HRESULT code) {
    char text[96];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(code));
    return text;
}

} // namespace

std::string KVBHTTPLoadFailureText(HRESULT code) {
    return HTTPStatusCodeText("Error. HTTP session failed to load document. Error code 0x%08x\n", code);
}

std::string KVBHTTPStartFailureText(HRESULT code) {
    return HTTPStatusCodeText("Error. HTTP session failed create moniker. Error code 0x%08x\n", code);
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
