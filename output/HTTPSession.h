// KVBHTTPSession: one download of one URL record over a libcurl easy handle, created, driven and ended
// on the HTTP manager's thread.
//
// Start builds the request: the parameters as a query after the address of a GET, or as the body of a
// POST; blanks in the address are sent as %20 (with "Content-Type: application/x-www-form-urlencoded"; an
// empty body has no Content-Type). Only http and https addresses are fetched, on redirections too: an address
// of another scheme, or one that is not an address, fails Start with the start failure text. Redirections
// (301, 302, 303, 307, 308) are followed by the session itself, up to kKVBHTTPMaxRedirects, each continuing
// as a GET; a redirection's own body is dropped, its cookies are kept for the next request of the session.
// The request names the client as "Velmora/1.0". TLS peers are verified; gzip and the other encodings
// libcurl decodes are accepted.
//
// The result goes into the record when the transfer ends: the status "Success" for an answer below 400,
// the load failure text with the answer's code (KVBHTTPCodeOfStatus) for one of 400 or more, whose body
// is still the document; for a transfer that failed, the load failure text with its code and no document.
// A completed answer is converted from its charset (KVBHTTPDocumentText, its note into the record) and
// filtered (KVBHTTPFilterDocument). An answer past the document limit, or past what the manager may still
// hold, stops with kKVBHTTPTooLarge.
#pragma once

#include "output/CurlLibrary.h"
#include "output/HTTPLimits.h"
#include "output/HTTPUrl.h"

#include <cstddef>
#include <string>

class KVBHTTPSession {
public:
    // heldBytes counts the document bytes of every session of the manager; it and curl (loaded) outlive
    // the session.
    KVBHTTPSession(LONG id, const KVBHTTPLimits& limits, std::size_t& heldBytes, const KVBCurlLibrary& curl);
    ~KVBHTTPSession();
    KVBHTTPSession(const KVBHTTPSession&) = delete;
    KVBHTTPSession& operator=(const KVBHTTPSession&) = delete;

    // Keeps the record and builds its request. A failure writes the start failure text into the record
    // and is returned; E_FAIL when the session was started before.
    HRESULT Start(const KVBHTTPUrlPtr& url);
    // The transfer to add to the manager's multi handle, made on the first call; null (with the record's
    // status written) when libcurl cannot make one.
    CURL* Transfer();
    // Called once libcurl ended the transfer with result, after it was taken off the multi handle. False
    // when the session follows a redirection: Transfer() is to be added again; true when it has ended and
    // the record holds its result.
    bool Ended(CURLcode result);
    // Ends a session that has not ended: the record keeps a status written before, else takes the load
    // failure text with kKVBHTTPStopped; it gets no document.
    void Stop();

    // The transfer once made, else null.
    CURL* Handle() const { return easy_; }
    LONG ID() const { return id_; }
    const KVBHTTPUrlPtr& Url() const { return url_; }

private:
    static std::size_t Receive(char* bytes, std::size_t size, std::size_t count, void* session);
    void SetRequest();
    void Finish(const std::string& status, bool answered);
    void DropText();

    const LONG id_;
    const KVBHTTPLimits& limits_;
    std::size_t& heldBytes_;
    const KVBCurlLibrary& curl_;
    KVBHTTPUrlPtr url_;
    LONG method_ = kKVBHTTPGet;
    std::string address_;
    std::string body_;
    std::string text_;
    bool tooLarge_ = false;
    bool ended_ = false;
    int redirects_ = 0;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
};
