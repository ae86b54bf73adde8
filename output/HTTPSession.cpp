/*
 * Carries one download from a URL record to its final status and document over a libcurl easy
 * handle. Start must succeed before Transfer hands out the handle; Receive then gathers the body
 * in text_, and Ended either stores the result through Finish or prepares a redirection's next
 * request on the same handle. Stop cuts a session short. ended_ keeps Ended and Stop from
 * replacing a result, and heldBytes_, shared between sessions, grows in Receive and shrinks in
 * DropText.
 */
#include "output/HTTPSession.h"

#include "output/HTTPStatus.h"

#include <algorithm>
#include <memory>

namespace {

// The scheme of address in lower case, empty when libcurl does not read it as an address.
std::string HTTPSessionScheme(const KVBCurlLibrary& curl, const std::string& address) {
    std::unique_ptr<CURLU, decltype(curl.url_cleanup)> parsed(curl.url(), curl.url_cleanup);
    // Flags of 0 make libcurl demand a scheme: "example.com/a" fails here, and so does a scheme
    // libcurl does not support.
    if (!parsed || curl.url_set(parsed.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return std::string();
    char* scheme = nullptr;
    if (curl.url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme)
        return std::string();
    std::string text(scheme);
    curl.free(scheme);
    return text;
}

// Blanks typed or filled into an address are sent as %20, as browsers send them; libcurl refuses them.
std::string HTTPSessionWithoutBlanks(const std::string& address) {
    std::string sent;
    // Only the space is replaced: "a b%20c" becomes "a%20b%20c", so escapes already present are
    // not escaped again.
    for (const char c : address)
        sent += c == ' ' ? std::string("%20") : std::string(1, c);
    return sent;
}

// Servers that answer browsers only, or another page to an unnamed client, hear who asks.
constexpr const char* kHTTPSessionUserAgent = "Velmora/1.0";

bool HTTPSessionIsRedirection(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

KVBHTTPSession::KVBHTTPSession(LONG id, const KVBHTTPLimits& limits, std::size_t& heldBytes,
                               const KVBCurlLibrary& curl)
    : id_(id), limits_(limits), heldBytes_(heldBytes), curl_(curl) {}

KVBHTTPSession::~KVBHTTPSession() {
    // The handle goes first, since it may still point to headers_.
    if (easy_)
        curl_.easy_cleanup(easy_);
    curl_.slist_free_all(headers_);
}

HRESULT KVBHTTPSession::Start(const KVBHTTPUrlPtr& url) {
    if (url_ || !url)
        return E_FAIL;
    // The record is kept even when the checks below fail, so a failed session cannot be started
    // again, and Stop leaves the failure text in place.
    url_ = url;
    method_ = url->method;
    const std::string query = KVBHTTPQuery(url->parameters);
    if (method_ == kKVBHTTPPost) {
        address_ = url->url;
        body_ = query;
    } else {
        address_ = KVBHTTPAddressWithQuery(url->url, query);
    }
    address_ = HTTPSessionWithoutBlanks(address_);
    const std::string scheme = HTTPSessionScheme(curl_, address_);
    if (scheme.empty() || (scheme != "http" && scheme != "https")) {
        const HRESULT code = scheme.empty() ? kKVBHTTPInvalidUrl : kKVBHTTPUnknownProtocol;
        url_->status = KVBHTTPStartFailureText(code);
        return code;
    }
    return S_OK;
}

CURL* KVBHTTPSession::Transfer() {
    if (easy_ || !url_)
        return easy_;
    easy_ = curl_.easy_init();
    if (!easy_) {
        Finish(KVBHTTPLoadFailureText(E_OUTOFMEMORY), false);
        return nullptr;
    }
    curl_.easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_.easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // Start checks only the first address; a redirection to another scheme is refused by this
    // option when the next request runs.
    curl_.easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_.easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_.easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_.easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_.easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_.easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
    curl_.easy_setopt(easy_, CURLOPT_USERAGENT, kHTTPSessionUserAgent);
    // Cookies live in this transfer only: a login that sets one and redirects finds it on the next page.
    curl_.easy_setopt(easy_, CURLOPT_COOKIEFILE, "");
    // This refuses an answer whose announced length is too large. Receive still has to count,
    // because the length may be absent and decoded bytes can outnumber those sent.
    curl_.easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.documentBytes));
    curl_.easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &KVBHTTPSession::Receive);
    curl_.easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    SetRequest();
    return easy_;
}

void KVBHTTPSession::SetRequest() {
    curl_.easy_setopt(easy_, CURLOPT_URL, address_.c_str());
    // After a redirected POST the handle still points to the old list, so the GET branch must
    // reset CURLOPT_HTTPHEADER too.
    curl_.slist_free_all(headers_);
    headers_ = nullptr;
    if (method_ != kKVBHTTPPost) {
        curl_.easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        curl_.easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
        return;
    }
    // libcurl would name a form body even when there is none; "Content-Type:" takes its line away.
    headers_ = curl_.slist_append(nullptr, body_.empty() ? "Content-Type:"
                                                         : "Content-Type: application/x-www-form-urlencoded");
    curl_.easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_.easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    // libcurl does not copy these bytes: body_ must stay unchanged until the transfer ends.
    // Setting them also makes the request a POST.
    curl_.easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.c_str());
}

std::size_t KVBHTTPSession::Receive(char* bytes, std::size_t size, std::size_t count, void* session) {
    auto* self = static_cast<KVBHTTPSession*>(session);
    const std::size_t length = size * count;
    // Both limits are tested by subtraction, so no sum can overflow: with documentBytes 100 and 90
    // bytes gathered, 10 more pass and 11 stop the transfer. std::min makes the remaining room 0
    // when heldBytes_ is already above its limit.
    if (length > self->limits_.documentBytes - self->text_.size() ||
        length > self->limits_.heldBytes - std::min(self->heldBytes_, self->limits_.heldBytes)) {
        self->tooLarge_ = true;
        return CURL_WRITEFUNC_ERROR;
    }
    self->text_.append(bytes, length);
    self->heldBytes_ += length;
    return length;
}

bool KVBHTTPSession::Ended(CURLcode result) {
    if (ended_)
        return true;
    // Tested before result, because a refusal by Receive arrives as a plain write error, which
    // would be reported as a failed transfer.
    if (tooLarge_ || result == CURLE_FILESIZE_EXCEEDED) {
        Finish(KVBHTTPLoadFailureText(kKVBHTTPTooLarge), false);
        return true;
    }
    if (result != CURLE_OK) {
        Finish(KVBHTTPLoadFailureText(KVBHTTPCodeOfCurlResult(result)), false);
        return true;
    }
    long status = 0;
    curl_.easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    const char* location = nullptr;
    curl_.easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location);
    // A redirection status without a target falls through and counts as a normal answer.
    if (HTTPSessionIsRedirection(status) && location) {
        if (redirects_ >= kKVBHTTPMaxRedirects) {
            Finish(KVBHTTPLoadFailureText(kKVBHTTPRedirectFailed), false);
            return true;
        }
        ++redirects_;
        address_ = location;
        method_ = kKVBHTTPGet;
        DropText();
        SetRequest();
        return false;
    }
    const HRESULT code = KVBHTTPCodeOfStatus(status);
    const char* contentType = nullptr;
    curl_.easy_getinfo(easy_, CURLINFO_CONTENT_TYPE, &contentType);
    text_ = KVBHTTPDocumentText(std::move(text_), contentType ? contentType : "", url_->charsetNote);
    Finish(code == S_OK ? kKVBHTTPSuccess : KVBHTTPLoadFailureText(code), true);
    return true;
}

void KVBHTTPSession::Stop() {
    if (ended_ || !url_)
        return;
    // Finish is not used here, as it would set hasDocument. A later call of Ended returns true and
    // leaves the record alone.
    ended_ = true;
    if (url_->status.empty())
        url_->status = KVBHTTPLoadFailureText(kKVBHTTPStopped);
    DropText();
}

void KVBHTTPSession::Finish(const std::string& status, bool answered) {
    ended_ = true;
    url_->status = status;
    // A transfer that failed hands out nothing: a cut answer would pass for the whole document.
    url_->document = answered ? KVBHTTPFilterDocument(text_) : std::string();
    url_->hasDocument = true;
    text_.clear();
    text_.shrink_to_fit();
}

void KVBHTTPSession::DropText() {
    // The size is taken off before the clear loses it; std::min keeps the unsigned total from
    // wrapping below 0.
    heldBytes_ -= std::min(heldBytes_, text_.size());
    text_.clear();
}
