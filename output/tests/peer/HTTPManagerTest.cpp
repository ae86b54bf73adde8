// The HTTP download engine against the tests' own HTTP server: requests as the server saw them, the
// results in the records, the limits and the manager's modes.
#include "output/HTTPManager.h"
// OutputTestSupport.h takes put_CustomProperty from its includer.
#include "framework/persistence/CustomProperty.h"

#include "../OutputTestSupport.h"
#include "HTTPTestServer.h"
#include "output/HTTPStatus.h"
#include "platform/win32/ValidUtf8.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace http_manager_test {

KVBHTTPUrlPtr Record(const std::string& url, LONG method = kKVBHTTPGet,
                     const std::vector<std::pair<std::string, std::string>>& parameters = {}) {
    auto record = std::make_shared<KVBHTTPUrl>();
    record->url = url;
    record->method = method;
    for (const auto& [name, value] : parameters)
        record->parameters.Put(name, value);
    return record;
}

// Adds the records, starts, waits until every download ended (or waitMs passed) and stops.
void Fetch(const std::vector<KVBHTTPUrlPtr>& records, const KVBHTTPLimits& limits = {},
           DWORD waitMs = 20000) {
    CKVBHTTPManager manager(limits);
    ASSERT_TRUE(manager.CreateThread());
    for (const KVBHTTPUrlPtr& record : records)
        manager.AddUrl(record);
    manager.Start();
    WaitForSingleObject(manager.DoneEvent(), waitMs);
    manager.StopAll();
    manager.StopThread();
}

class HTTPManagerTest : public OutputFixture {
protected:
    static void SetUpTestSuite() { shared = std::make_unique<HTTPTestServer>(); }
    static void TearDownTestSuite() { shared.reset(); }

    static std::unique_ptr<HTTPTestServer> shared;
    HTTPTestServer& server = *shared;
};

std::unique_ptr<HTTPTestServer> HTTPManagerTest::shared;

TEST_F(HTTPManagerTest, SendsTheFormAsQueryOrBodyAsTheServerSeesIt) {
    const std::vector<std::pair<std::string, std::string>> form{{"a", "x y"}, {"b", "1&2"}};
    struct Case {
        KVBHTTPUrlPtr record;
        const char* expected;
    } cases[] = {
        {Record(server.Url("/echo"), kKVBHTTPGet, form),
         "METHOD GET\nPATH /echo?a=x+y&b=1%262\nCONTENT-TYPE none\nBODY \n"},
        {Record(server.Url("/echo?c=3"), kKVBHTTPGet, form),
         "METHOD GET\nPATH /echo?c=3&a=x+y&b=1%262\nCONTENT-TYPE none\nBODY \n"},
        {Record(server.Url("/echo?c=3")), "METHOD GET\nPATH /echo?c=3\nCONTENT-TYPE none\nBODY \n"},
        {Record(server.Url("/echo"), kKVBHTTPPost, form),
         "METHOD POST\nPATH /echo\nCONTENT-TYPE application/x-www-form-urlencoded\nBODY a=x+y&b=1%262\n"},
        {Record(server.Url("/echo"), kKVBHTTPPost), "METHOD POST\nPATH /echo\nCONTENT-TYPE none\nBODY \n"},
        {Record(server.Url("/echo"), kKVBHTTPGet, {{"n", ""}, {"n2", "\xe9\n"}}),
         "METHOD GET\nPATH /echo?n=&n2=%e9%0a\nCONTENT-TYPE none\nBODY \n"},
        // A POST redirected continues as a GET, after 302 and 307 alike; the redirection's body is dropped.
        {Record(server.Url("/redirect?code=302&to=/echo"), kKVBHTTPPost, form),
         "METHOD GET\nPATH /echo\nCONTENT-TYPE none\nBODY \n"},
        {Record(server.Url("/redirect?code=307&to=/echo?r=1"), kKVBHTTPPost, form),
         "METHOD GET\nPATH /echo?r=1\nCONTENT-TYPE none\nBODY \n"},
        {Record(server.Url("/gzip")), "packed text"},
        {Record(server.Url("/control")), "<\t\n\r"},
    };
    std::vector<KVBHTTPUrlPtr> records;
    for (const Case& c : cases)
        records.push_back(c.record);
    Fetch(records);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record->url);
        EXPECT_EQ(c.record->status, kKVBHTTPSuccess);
        EXPECT_TRUE(c.record->hasDocument);
        if (c.record->url.find("/control") == std::string::npos) {
            EXPECT_EQ(c.record->document, c.expected);
            continue;
        }
        // Control bytes are dropped; the bytes above 0x7F, in no charset named, are read as Windows-1252.
        std::string kept = c.expected;
        for (int byte = 0x20; byte <= 0x7f; ++byte)
            kept += static_cast<char>(byte);
        EXPECT_EQ(c.record->document.substr(0, kept.size()), kept);
        EXPECT_EQ(c.record->document.substr(kept.size(), 8), "\u20ac\u0081\u201a");
        EXPECT_TRUE(c.record->document.ends_with("\u00fe\u00ff>"));
        EXPECT_TRUE(vlm::IsValidUtf8(c.record->document));
    }
}

TEST_F(HTTPManagerTest, FailuresLeaveTheirStatusText) {
    struct Case {
        KVBHTTPUrlPtr record;
        std::string status;
        bool hasDocument;
        const char* document;
    } cases[] = {
        // An answer of 400 or more fails with its status as the code; its body is still the document.
        {Record(server.Url("/status?code=404")), KVBHTTPLoadFailureText(static_cast<HRESULT>(0x80190194)),
         true, "status 404"},
        {Record(server.Url("/status?code=500")), KVBHTTPLoadFailureText(static_cast<HRESULT>(0x801901F4)),
         true, "status 500"},
        {Record(server.Url("/status?code=204")), kKVBHTTPSuccess, true, ""},
        // Only http and https are opened, on redirections too.
        {Record("file:///etc/hostname"), KVBHTTPStartFailureText(kKVBHTTPUnknownProtocol), false, ""},
        {Record("ftp://127.0.0.1/x"), KVBHTTPStartFailureText(kKVBHTTPUnknownProtocol), false, ""},
        {Record("no address at all"), KVBHTTPStartFailureText(kKVBHTTPInvalidUrl), false, ""},
        {Record("http://[::1"), KVBHTTPStartFailureText(kKVBHTTPInvalidUrl), false, ""},
        {Record(server.Url("/redirect?code=302&to=file:///etc/hostname")),
         KVBHTTPLoadFailureText(kKVBHTTPUnknownProtocol), true, ""},
        // A transfer that failed hands out nothing of what arrived.
        {Record(server.Url("/loop")), KVBHTTPLoadFailureText(kKVBHTTPRedirectFailed), true, ""},
        {Record("http://127.0.0.1:1/"), KVBHTTPLoadFailureText(kKVBHTTPCannotConnect), true, ""},
    };
    std::vector<KVBHTTPUrlPtr> records;
    for (const Case& c : cases)
        records.push_back(c.record);
    Fetch(records);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record->url);
        EXPECT_EQ(c.record->status, c.status);
        EXPECT_EQ(c.record->hasDocument, c.hasDocument);
        EXPECT_EQ(c.record->document, c.document);
    }
}

// TLS peers are verified: a certificate nobody vouches for fails the download.
TEST_F(HTTPManagerTest, AnUntrustedCertificateFails) {
    HTTPTestServer tls(HTTPTestServer::Transport::TlsSelfSigned);
    auto record = Record(tls.Url("/page?n=1"));
    Fetch({record});
    EXPECT_EQ(record->status, KVBHTTPLoadFailureText(kKVBHTTPSecurityProblem));
    EXPECT_EQ(record->document, "");
}

TEST_F(HTTPManagerTest, SessionIdsRunOnAcrossManagers) {
    const LONG first = CKVBHTTPManager::NextSessionId();
    Fetch({Record(server.Url("/page?n=1")), Record(server.Url("/page?n=2"))});
    Fetch({Record(server.Url("/page?n=3"))});
    EXPECT_EQ(CKVBHTTPManager::NextSessionId(), first + 4);
}

TEST_F(HTTPManagerTest, AnswersPastTheLimitsStopAndSayWhy) {
    KVBHTTPLimits limits;
    limits.documentBytes = 100000;
    limits.heldBytes = 150000;
    auto unannounced = Record(server.Url("/big?bytes=1073741824"));
    auto announced = Record(server.Url("/big?bytes=1073741824&length=1"));
    auto first = Record(server.Url("/big?bytes=90000&length=1"));
    auto second = Record(server.Url("/big?bytes=90000&length=1"));
    Fetch({unannounced, announced}, limits);
    EXPECT_EQ(unannounced->status, KVBHTTPLoadFailureText(kKVBHTTPTooLarge));
    EXPECT_LE(unannounced->document.size(), limits.documentBytes);
    EXPECT_EQ(announced->status, KVBHTTPLoadFailureText(kKVBHTTPTooLarge));
    // Together two answers pass what one run may hold: what arrives past it is refused.
    Fetch({first, second}, limits);
    EXPECT_FALSE(first->status == kKVBHTTPSuccess && second->status == kKVBHTTPSuccess);
    EXPECT_LE(first->document.size() + second->document.size(), limits.heldBytes);
}

TEST_F(HTTPManagerTest, StopAllStopsWhatIsStillRunning) {
    auto silent = Record(server.Url("/silent"));
    auto quick = Record(server.Url("/page?n=1"));
    Fetch({silent, quick}, {}, 1500);
    EXPECT_EQ(quick->status, kKVBHTTPSuccess);
    EXPECT_EQ(silent->status, KVBHTTPLoadFailureText(kKVBHTTPStopped));
    EXPECT_FALSE(silent->hasDocument);
}

// Mode 1 admits fifty sessions, the 51st record stays unstarted; mode 2 admits every one.
TEST_F(HTTPManagerTest, RunningModeAdmitsFiftySessions) {
    for (const bool uncapped : {false, true}) {
        SCOPED_TRACE(uncapped ? "mode 2" : "mode 1");
        CKVBHTTPManager manager;
        ASSERT_TRUE(manager.CreateThread());
        manager.Start();
        if (uncapped)
            manager.SetMode2();
        std::vector<KVBHTTPUrlPtr> records;
        for (int i = 0; i < 51; ++i) {
            records.push_back(Record(server.Url("/slow?ms=200")));
            manager.AddUrl(records.back());
        }
        EXPECT_EQ(manager.IsIdle(), 0);
        ASSERT_EQ(WaitForSingleObject(manager.DoneEvent(), 20000), WAIT_OBJECT_0);
        EXPECT_EQ(manager.IsIdle(), 1);
        manager.StopAll();
        manager.StopThread();
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(records[i]->status, kKVBHTTPSuccess) << i;
        EXPECT_EQ(records[50]->status, uncapped ? kKVBHTTPSuccess : "");
        EXPECT_EQ(records[50]->hasDocument, uncapped);
    }
}

TEST_F(HTTPManagerTest, RequestsBeforeStartAreAllFetched) {
    std::vector<KVBHTTPUrlPtr> records;
    for (int i = 0; i < 60; ++i)
        records.push_back(Record(server.Url("/page?n=" + std::to_string(i))));
    Fetch(records);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(records[i]->status, kKVBHTTPSuccess) << i;
        EXPECT_EQ(records[i]->document, "page " + std::to_string(i));
    }
}

DWORD FailingWait(DWORD, const HANDLE*, BOOL, DWORD) {
    return WAIT_FAILED;
}

TEST_F(HTTPManagerTest, AFailedWaitIsLoggedOnceAndEndsTheLoop) {
    CKVBHTTPManager manager({}, &FailingWait);
    ASSERT_TRUE(manager.CreateThread());
    auto record = Record(server.Url("/page?n=1"));
    ASSERT_EQ(WaitForSingleObject(manager.DoneEvent(), 20000), WAIT_OBJECT_0);
    // Requests after the loop ended return at once and do nothing.
    manager.AddUrl(record);
    manager.Start();
    manager.StopAll();
    manager.StopThread();
    EXPECT_EQ(record->status, "");
    EXPECT_EQ(LoggedErrors(),
              std::vector<std::string>{"HTTP Manager: HTTPManager::WaitForMultipleObjects failed!"});
}

} // namespace http_manager_test

namespace http_manager_test {

std::size_t HTTPManagerResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Ten thousand addresses: each ends with its status, at most fifty are on the wire at once, and what the
// run holds stays small.
TEST_F(HTTPManagerTest, TenThousandAddressesStayBounded) {
    constexpr int kCount = 10000;
    const std::size_t before = HTTPManagerResidentBytes();
    std::vector<KVBHTTPUrlPtr> refused, silent;
    for (int i = 0; i < kCount; ++i) {
        refused.push_back(Record("http://127.0.0.1:1/" + std::to_string(i)));
        silent.push_back(Record(server.Url("/silent?n=" + std::to_string(i))));
    }
    Fetch(refused);
    Fetch(silent, {}, 500);
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(refused[i]->status, KVBHTTPLoadFailureText(kKVBHTTPCannotConnect)) << i;
        ASSERT_EQ(silent[i]->status, KVBHTTPLoadFailureText(kKVBHTTPStopped)) << i;
    }
    auto most = Record(server.Url("/most"));
    Fetch({most});
    EXPECT_GT(std::stoi(most->document), 0);
    EXPECT_LE(std::stoi(most->document), kKVBHTTPMaxTransfers);
    EXPECT_LT(HTTPManagerResidentBytes() - std::min(before, HTTPManagerResidentBytes()),
              std::size_t{64} << 20);
}

// Documents in another charset arrive as the process's text, valid UTF-8 whatever their label says; the
// client names itself and keeps the cookies of its own redirections.
TEST_F(HTTPManagerTest, CharsetsTheClientsNameAndCookies) {
    const std::string text = "caf\u00e9 \u00fcber";
    const std::string misread = "; its bytes that are no UTF-8 were read as Windows-1252";
    const struct Case {
        const char* query;
        std::string document;
        std::string note;
    } cases[] = {
        {"/encoded?codec=latin-1&label=ISO-8859-1&text=caf%C3%A9%20%C3%BCber", text, ""},
        {"/encoded?codec=latin-1&label=%22latin1%22&text=caf%C3%A9%20%C3%BCber", text, ""},
        {"/encoded?codec=shift_jis&label=Shift_JIS&text=%E6%97%A5%E6%9C%AC", "\u65e5\u672c", ""},
        {"/encoded?codec=koi8-r&label=KOI8-R&text=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82",
         "\u041f\u0440\u0438\u0432\u0435\u0442", ""},
        {"/encoded?codec=utf-16-le&label=utf-16&text=caf%C3%A9%20%C3%BCber", text, ""},
        {"/encoded?codec=utf-16-be&label=UTF-16BE&text=caf%C3%A9%20%C3%BCber", text, ""},
        // A byte-order mark names the charset whatever the header says.
        {"/encoded?codec=utf-16&label=ISO-8859-1&text=caf%C3%A9%20%C3%BCber", text, ""},
        {"/encoded?codec=utf-16&text=caf%C3%A9%20%C3%BCber", text, ""},
        {"/encoded?codec=utf-8-sig&text=caf%C3%A9%20%C3%BCber", text, ""},
        {"/encoded?codec=utf-8&label=utf-8&text=caf%C3%A9%20%C3%BCber", text, ""},
        // No charset, an unknown one or one that lies: what is no UTF-8 is read as Windows-1252.
        {"/encoded?codec=latin-1&text=caf%C3%A9", "caf\u00e9",
         "the document names no charset and is not UTF-8" + misread},
        {"/encoded?codec=latin-1&label=x-unknown&text=caf%C3%A9", "caf\u00e9",
         "the document is not in charset \"x-unknown\" (unknown)" + misread},
        {"/encoded?codec=cp1252&label=utf-8&text=5%E2%82%AC%20caf%C3%A9", "5\u20ac caf\u00e9",
         "the document is not in charset \"utf-8\"" + misread},
        // UTF-7 is never decoded: markup hidden in it stays hidden.
        {"/encoded?codec=ascii&label=UTF-7&text=%2BADw-script%2BAD4-", "+ADw-script+AD4-",
         "the document's charset \"UTF-7\" is never decoded: it is kept as received"},
        {"/agent", "Velmora/1.0", ""},
        // The login sets a cookie and redirects; without the cookie the pages redirect until the limit.
        {"/login", "signed in", ""},
    };
    std::vector<KVBHTTPUrlPtr> records;
    for (const Case& c : cases)
        records.push_back(Record(server.Url(c.query)));
    Fetch(records);
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(cases[i].query);
        EXPECT_EQ(records[i]->status, kKVBHTTPSuccess);
        EXPECT_EQ(records[i]->document, cases[i].document);
        EXPECT_EQ(records[i]->charsetNote, cases[i].note);
    }
}

// The server's label goes into a log line: a long one is cut, never inside a character.
TEST(HTTPStatusTextTest, ALongCharsetLabelIsCutInTheNote) {
    const std::string misread = "; its bytes that are no UTF-8 were read as Windows-1252";
    const struct Case {
        std::string label;
        std::string shown;
    } cases[] = {
        {std::string(64, 'x'), std::string(64, 'x')},
        {std::string(65, 'x'), std::string(64, 'x') + "\u2026"},
        {std::string(10000, 'x'), std::string(64, 'x') + "\u2026"},
        // "\u00e9" is two bytes, the second past the 64th: the cut comes before it.
        {std::string(63, 'x') + "\u00e9\u00e9", std::string(63, 'x') + "\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.size());
        std::string note;
        KVBHTTPDocumentText("caf\xe9", "text/plain; charset=\"" + c.label + "\"", note);
        EXPECT_EQ(note, "the document is not in charset \"" + c.shown + "\" (unknown)" + misread);
    }
}

TEST(HTTPStatusTextTest, CommonCodesHaveWords) {
    const struct Case {
        HRESULT code;
        const char* text;
    } cases[] = {
        {kKVBHTTPRedirectFailed, "Error code 0x800c0014 (too many redirections: a redirect loop)\n"},
        {kKVBHTTPTooLarge, "Error code 0x800700df (answer too large)\n"},
        {kKVBHTTPTimeout, "Error code 0x800c000b (time limit reached)\n"},
        {kKVBHTTPCannotConnect, "Error code 0x800c0004 (connection refused)\n"},
        {static_cast<HRESULT>(0x80190194), "Error code 0x80190194 (HTTP status 404)\n"},
        {static_cast<HRESULT>(0x80070005), "Error code 0x80070005\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVBHTTPLoadFailureText(c.code),
                  std::string("Error. HTTP session failed to load document. ") + c.text);
}

} // namespace http_manager_test
