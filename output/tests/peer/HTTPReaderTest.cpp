// The HTTP Reader in-process against the tests' own HTTP server: its settings, placeholders, variables,
// trace, result and the time limit.
#include "output/HTTPReader.h"
// OutputTestSupport.h takes put_CustomProperty from its includer.
#include "framework/persistence/CustomProperty.h"

#include "../OutputTestSupport.h"
#include "HTTPTestServer.h"
#include "output/CurlLibrary.h"
#include "output/HTTPStatus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dlfcn.h>
#include <memory>

namespace http_reader_test {

// One address as a test states it, with the fields in the order Setup passes them on. Method 0 is
// a GET and 1 a POST; an empty output or status name means that no variable receives that value.
struct UrlSetting {
    LONG method;
    std::string url;
    std::string output;
    std::string status;
    std::vector<std::pair<std::string, std::string>> parameters;
};

// One server serves the whole suite, while each test gets its own reader. A test stores settings
// with Setup, binds variables with Bind and then runs Execute; the last two steps can be repeated
// on the same reader.
class HTTPReaderTest : public OutputFixture {
protected:
    static void SetUpTestSuite() { shared = std::make_unique<HTTPTestServer>(); }
    static void TearDownTestSuite() { shared.reset(); }

    // The script name set here is the one that turns up in the generated script calls and in the
    // trace.
    HTTPReaderTest() {
        reader = Create<IKVBProcessor>(CLSID_KVBHTTPReader);
        descriptor = DescriptorOf(reader.Get());
        descriptor->put_ScriptName(Text("HTTPReader1").Get());
    }

    // Settings go through the descriptor's custom properties, in the stored form the reader works
    // from, not straight into the object. The timeout is in seconds. A second call replaces the
    // earlier addresses: a test that first sets four and then one fetches just the one.
    void Setup(const std::vector<UrlSetting>& urls, LONG timeout = 20) {
        KVBHTTPReaderSettings settings;
        settings.timeout = timeout;
        for (const UrlSetting& url : urls)
            settings.urls.push_back({url.method, url.url, url.output, url.status, url.parameters});
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        KVBWriteHTTPReaderSettings(properties.Get(), settings);
    }
    // GenerateScript, then the variables bound as the rule script binds them.
    std::vector<std::string> Bind(const std::vector<std::pair<std::string, IDispatch*>>& variables) {
        // The engine records the calls made on it as text, and that record is what Bind returns.
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(reader.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        for (const auto& [name, variable] : variables) {
            // The reader answers 1 for a variable it uses. Starting from 0 makes an untouched
            // answer fail, so a test may bind only names that its settings mention.
            LONG kept = 0;
            EXPECT_EQ(reader->AddVariable(Text(name).Get(), variable, &kept), S_OK);
            EXPECT_EQ(kept, 1) << name;
        }
        return engine->calls;
    }
    // Two results are kept apart: the call itself has to return S_OK even when downloads fail, and
    // the returned number is 1 when all went well and 0 when an address failed. The -1 would show
    // that the reader left the number unset.
    LONG Execute() {
        LONG result = -1;
        EXPECT_EQ(reader->Execute(&result), S_OK);
        return result;
    }
    std::string Url(const std::string& path) const { return shared->Url(path); }

    static std::unique_ptr<HTTPTestServer> shared;
    // Declared before the reader because members are initialised in this order: the class must be
    // in place when the constructor body creates the reader by its id. Destruction runs backwards,
    // so the reader and descriptor pointers are released first.
    ScopedClass readerClass = ScopedClass::Of<CKVBHTTPReader>(CLSID_KVBHTTPReader);
    ComPtr<IKVBProcessor> reader;
    ComPtr<IKVBComponent> descriptor;
};

std::unique_ptr<HTTPTestServer> HTTPReaderTest::shared;

TEST_F(HTTPReaderTest, DescriptorFragmentAndVariables) {
    LONG category = 0, safe = -1, safeable = 0;
    descriptor->get_Category(&category);
    descriptor->get_Safe(&safe);
    descriptor->get_IsSafeable(&safeable);
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), "HTTP Reader");
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName), "HTTPReader");
    EXPECT_EQ(category, 4);
    EXPECT_EQ(safe, 0);
    EXPECT_EQ(safeable, 1);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(reader.Get(), ui), S_OK);
    LONG command = 0;
    ui->GetCommandId(&command);
    EXPECT_EQ(command, 0x2214);

    // Placeholders stand in an address and in a parameter value, and the second address has an
    // empty output name, which must produce no variable.
    Setup(
        {{0, "http://<%Host%>/a", "Page", "State", {{"q", "<%Word%>"}}}, {1, "http://h/b", "", "Other", {}}});
    // Output names, status names and placeholders come out as one alphabetical list, followed by
    // the Execute call, so the variables are known to the script before the reader runs.
    EXPECT_EQ(Bind({}), (std::vector<std::string>{"Variable2|HTTPReader1|Host|Host|(null)",
                                                  "Variable2|HTTPReader1|Other|Other|(null)",
                                                  "Variable2|HTTPReader1|Page|Page|(null)",
                                                  "Variable2|HTTPReader1|State|State|(null)",
                                                  "Variable2|HTTPReader1|Word|Word|(null)",
                                                  "Code|HTTPReader1.Execute();", "Item|HTTPReader1|6"}));
    ComPtr<IKVBVariableSupport> support;
    ASSERT_EQ(QueryInterfaceTo(reader.Get(), support), S_OK);
    LONG count = 0;
    support->GetVariableCount(&count);
    // Five names went to the script but three are counted, as many as there are outputs and
    // statuses: Page, State and Other. Host and Word are only read.
    EXPECT_EQ(count, 3);
}

TEST_F(HTTPReaderTest, FetchesEveryAddressIntoItsVariables) {
    // Placeholders are replaced before the form is encoded, in parameter names as well as values.
    // With Word "tea" and Name "n", "<%Word%> x" is sent as q=tea+x and "<%Name%>" with "1&2" as
    // n=1%262. The fourth address has neither output nor status and is requested for its effect on
    // the result alone.
    Setup({{0, Url("/echo"), "Page", "State", {{"q", "<%Word%> x"}, {"<%Name%>", "1&2"}}},
           {1, Url("/echo"), "Posted", "PostState", {{"a", "b"}}},
           {0, Url("/status?code=404"), "Missing", "MissingState", {}},
           {0, Url("/page?n=<%Word%>"), "", "", {}}});
    auto page = Variable(), state = Variable(), posted = Variable(), postState = Variable();
    auto missing = Variable(), missingState = Variable();
    auto word = Variable(TextValue("tea")), name = Variable(TextValue("n"));
    // Output and status names match without regard to case.
    Bind({{"page", page.Get()},
          {"State", state.Get()},
          {"Posted", posted.Get()},
          {"POSTSTATE", postState.Get()},
          {"Missing", missing.Get()},
          {"MissingState", missingState.Get()},
          {"Word", word.Get()},
          {"Name", name.Get()}});
    // One failed address out of four is enough for a result of 0, yet the other addresses still
    // deliver their pages and statuses below.
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(ValueOf(page.Get()), "METHOD GET\nPATH /echo?q=tea+x&n=1%262\nCONTENT-TYPE none\nBODY \n");
    EXPECT_EQ(ValueOf(state.Get()), "Success");
    EXPECT_EQ(ValueOf(posted.Get()),
              "METHOD POST\nPATH /echo\nCONTENT-TYPE application/x-www-form-urlencoded\nBODY a=b\n");
    EXPECT_EQ(ValueOf(postState.Get()), "Success");
    // An answer of 400 or more fails the run; its body is still handed out.
    EXPECT_EQ(ValueOf(missing.Get()), "status 404");
    // The low 16 bits of the code carry the HTTP status: 0x0194 is 404.
    EXPECT_EQ(ValueOf(missingState.Get()), KVBHTTPLoadFailureText(static_cast<HRESULT>(0x80190194)));
    // Each failed address is logged once, without its query, with the status text.
    EXPECT_EQ(LoggedErrors(),
              std::vector<std::string>{"HTTP Reader: " + Url("/status") + ": " +
                                       KVBHTTPLoadFailureText(static_cast<HRESULT>(0x80190194))});

    // With the failing address gone, the same reader reports success, so the earlier failure does
    // not stick. The variables are reused and must be overwritten with the new values.
    Setup({{0, Url("/page?n=<%Word%>"), "Page", "State", {}}});
    Bind({{"Page", page.Get()}, {"State", state.Get()}, {"Word", word.Get()}});
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(ValueOf(page.Get()), "page tea");
    // A number gives its text; a variable that holds neither text nor a number on a later run gives
    // nothing, not the earlier run's text.
    PutVariableValueEx(word.Get(), vlm::Variant(int32_t{7}).Get());
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(ValueOf(page.Get()), "page 7");
    // An empty variant replaces the 7, so the address ends in "n=" and the page comes back without
    // a number.
    PutVariableValueEx(word.Get(), vlm::Variant().Get());
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(ValueOf(page.Get()), "page ");
    // The log still holds the one 404 entry from the first run; the three successful runs after it
    // added none.
    EXPECT_EQ(LoggedErrors().size(), 1u);
}

TEST_F(HTTPReaderTest, TheTraceShowsEachRequestAndResult) {
    ComPtr<OutputTestDebugger> debugger;
    vlm::CreateObject(debugger);
    ComPtr<IKVBDebugSupport> support;
    ASSERT_EQ(QueryInterfaceTo(reader.Get(), support), S_OK);
    // The debugger is attached before the reader is bound and run, so the trace is caught from its
    // first line.
    support->put_Debugger(debugger.Get());
    Setup({{1, Url("/page?n=1"), "Page", "State", {{"a", "b"}}}}, 5);
    auto page = Variable(), state = Variable();
    Bind({{"Page", page.Get()}, {"State", state.Get()}});
    EXPECT_EQ(Execute(), 1);
    // The order shows the stages of a run: settings, requests, the manager's start and stop, and
    // only then the variables, which are filled once downloading is over. The newline after "page
    // 1" and "Success" belongs to the trace line, not to the value.
    EXPECT_EQ(
        debugger->lines,
        (std::vector<std::string>{"RenderTitle: HTTP Reader", "ScriptName: HTTPReader1", "Timeout: 5 seconds",
                                  "Create Request: " + Url("/page?n=1"), "Method: POST", "Add Parameter: a=b",
                                  "Parameter Value: b", "HTTP Manager Started", "HTTP Manager Stopped",
                                  "Setup Variable: Page", "Variable Data: page 1\n", "Setup Variable: State",
                                  "Variable Data: Success\n", "Status: Succeeded"}));
}

// A page whose bytes are not what its label says is handed out as valid text, with one warning that
// names its address (without the query) and the label.
TEST_F(HTTPReaderTest, APageNotInItsLabelledCharsetIsReadAndLoggedOnce) {
    // In Latin-1 the é is the single byte 0xE9, which is no valid UTF-8 at the end of a text, so
    // the utf-8 label is false. The second address sends the same word truthfully labelled and
    // must add no warning.
    Setup({{0, Url("/encoded?codec=latin-1&label=utf-8&text=caf%C3%A9"), "Lying", "LyingState", {}},
           {0, Url("/encoded?codec=utf-8&label=utf-8&text=caf%C3%A9"), "Honest", "", {}}});
    auto lying = Variable(), lyingState = Variable(), honest = Variable();
    Bind({{"Lying", lying.Get()}, {"LyingState", lyingState.Get()}, {"Honest", honest.Get()}});
    // A wrong label is no failure: the result stays 1 and the status stays Success, and only the
    // log tells of it.
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(ValueOf(lying.Get()), "caf\u00e9");
    EXPECT_EQ(ValueOf(lyingState.Get()), kKVBHTTPSuccess);
    EXPECT_EQ(ValueOf(honest.Get()), "caf\u00e9");
    std::vector<std::string> warnings;
    // Warnings are picked out of the logger's entries by type, because the test expects the list
    // of errors to stay empty.
    for (const DebuggerTestEntry& entry : logger->entries)
        if (entry.type == kKVBLogWarning)
            warnings.push_back(entry.source + ": " + entry.text);
    EXPECT_EQ(warnings, std::vector<std::string>{"HTTP Reader: " + Url("/encoded") +
                                                 ": the document is not in charset \"utf-8\"; its bytes that "
                                                 "are no UTF-8 were read as Windows-1252"});
    EXPECT_TRUE(LoggedErrors().empty());
}

bool CurlLoaded() {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking does not
    // load it. A handle obtained this way still counts as a reference and has to be closed.
    void* curl = dlopen(kKVBCurlLibraryName, RTLD_LAZY | RTLD_NOLOAD);
    if (curl)
        dlclose(curl);
    return curl != nullptr;
}

// Nothing to download: no address (which loads no libcurl), or only one that cannot start.
TEST_F(HTTPReaderTest, AReaderWithNothingToFetchStillEndsWithItsStatus) {
    // Another test in the same process may have loaded libcurl already, so the state is compared
    // with what it was before instead of being expected to be unloaded.
    const bool curlBefore = CurlLoaded();
    // No settings were stored, so there is no address that could fail and the result is 1.
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(CurlLoaded(), curlBefore);
    // Nothing binds this placeholder, so it is replaced by nothing and the address is empty. That
    // fails at the start of the download, which makes the result 0, unlike having no address at
    // all.
    Setup({{0, "<%Nothing%>", "Empty", "EmptyState", {}}});
    auto empty = Variable(), emptyState = Variable();
    Bind({{"Empty", empty.Get()}, {"EmptyState", emptyState.Get()}});
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(ValueOf(emptyState.Get()), KVBHTTPStartFailureText(kKVBHTTPInvalidUrl));
}

TEST_F(HTTPReaderTest, LateDownloadsAreStoppedAtTheTimeLimit) {
    // One address never answers and one answers at once, both under a limit of 0 seconds, which
    // tests that stopping the first does not cost the second its page.
    Setup(
        {{0, Url("/silent"), "Silent", "SilentState", {}}, {0, Url("/page?n=2"), "Quick", "QuickState", {}}},
        0);
    auto silent = Variable(), silentState = Variable(), quick = Variable(), quickState = Variable();
    Bind({{"Silent", silent.Get()},
          {"SilentState", silentState.Get()},
          {"Quick", quick.Get()},
          {"QuickState", quickState.Get()}});
    // The steady clock is used because a change of the system time cannot distort the measured
    // span.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Execute(), 0);
    // At the limit of 0 seconds, not at the tests' usual 20, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(ValueOf(quick.Get()), "page 2");
    EXPECT_EQ(ValueOf(quickState.Get()), "Success");
    EXPECT_EQ(ValueOf(silent.Get()), "");
    EXPECT_EQ(ValueOf(silentState.Get()), KVBHTTPLoadFailureText(kKVBHTTPStopped));
}

TEST_F(HTTPReaderTest, BadAddressesAndHugeAnswersEndWithTheirStatus) {
    // The path alone is 3001 characters, so the logged address passes the cut at 2048 whatever the
    // server's prefix adds.
    const std::string longPath = "/" + std::string(3000, 'p');
    // Each address fails in its own way: a refused protocol, an empty address, an answer of 1 GiB
    // and a 404. The last has no variables, so the log is the only place where its failure shows,
    // and the key in its query must not appear there.
    Setup({{0, "file:///etc/hostname", "File", "FileState", {}},
           {0, "<%Nothing%>", "Empty", "EmptyState", {}},
           {0, Url("/big?bytes=1073741824"), "Big", "BigState", {}},
           {0, Url(longPath + "?key=secret"), "", "", {}}});
    auto file = Variable(), fileState = Variable(), empty = Variable(), emptyState = Variable();
    auto big = Variable(), bigState = Variable();
    Bind({{"File", file.Get()},
          {"FileState", fileState.Get()},
          {"Empty", empty.Get()},
          {"EmptyState", emptyState.Get()},
          {"Big", big.Get()},
          {"BigState", bigState.Get()}});
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(ValueOf(file.Get()), "");
    EXPECT_EQ(ValueOf(fileState.Get()), KVBHTTPStartFailureText(kKVBHTTPUnknownProtocol));
    EXPECT_EQ(ValueOf(emptyState.Get()), KVBHTTPStartFailureText(kKVBHTTPInvalidUrl));
    EXPECT_EQ(ValueOf(bigState.Get()), KVBHTTPLoadFailureText(kKVBHTTPTooLarge));
    // The part that arrived before the limit is no document.
    EXPECT_EQ(ValueOf(big.Get()), "");
    // One log line for each, the address without its query and cut when long.
    EXPECT_EQ(LoggedErrors(),
              (std::vector<std::string>{
                  "HTTP Reader: file:///etc/hostname: " + KVBHTTPStartFailureText(kKVBHTTPUnknownProtocol),
                  "HTTP Reader: (no address): " + KVBHTTPStartFailureText(kKVBHTTPInvalidUrl),
                  "HTTP Reader: " + Url("/big") + ": " + KVBHTTPLoadFailureText(kKVBHTTPTooLarge),
                  "HTTP Reader: " + Url(longPath).substr(0, 2048) +
                      "...: " + KVBHTTPLoadFailureText(static_cast<HRESULT>(0x80190194))}));
}

TEST_F(HTTPReaderTest, TenThousandAddressesEndWithTheirStatus) {
    // Nothing is expected to listen on port 1, so each connection is refused quickly and the large
    // number tests the bookkeeping rather than the network.
    std::vector<UrlSetting> urls(10000, UrlSetting{0, "http://127.0.0.1:1/", "", "", {}});
    // Only the first and last addresses get names, which is enough to show that the run reached
    // both ends of the list.
    urls.front().status = "First";
    urls.back().status = "Last";
    urls.back().output = "LastPage";
    Setup(urls);
    // The page variable starts as "old" so that a skipped write would be noticed: a failed
    // download has to replace the earlier text with an empty one.
    auto first = Variable(), last = Variable(), lastPage = Variable(TextValue("old"));
    Bind({{"First", first.Get()}, {"Last", last.Get()}, {"LastPage", lastPage.Get()}});
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(ValueOf(first.Get()), KVBHTTPLoadFailureText(kKVBHTTPCannotConnect));
    EXPECT_EQ(ValueOf(last.Get()), KVBHTTPLoadFailureText(kKVBHTTPCannotConnect));
    EXPECT_EQ(ValueOf(lastPage.Get()), "");
}

// The stored counts are bounded before anything is read; negative ones read as none.
TEST_F(HTTPReaderTest, DamagedCountsStayBounded) {
    PutCustom(descriptor.Get(), "URLCount", "");
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    // The two values try both ends: one below zero, and one far above any limit that still fits a
    // 32-bit integer, whose maximum is 2147483647.
    for (const int32_t count : {-5, 2000000000}) {
        vlm::Variant value(count);
        put_CustomProperty(properties.Get(), "URLCount", value.Get());
        vlm::Variant parameters(count);
        put_CustomProperty(properties.Get(), "URL0ParamCount", parameters.Get());
        const KVBHTTPReaderSettings settings = KVBReadHTTPReaderSettings(properties.Get());
        // A count of -5 gives no addresses, while 2000000000 is cut to the maximum, so the size of
        // the list never follows the stored number blindly.
        EXPECT_EQ(settings.urls.size(), count < 0 ? 0u : static_cast<std::size_t>(kKVBHTTPReaderMaxUrls));
        if (count > 0) {
            // Checked only for the large count, since the negative one leaves no first address to
            // look at. Its parameter count has a limit of its own.
            EXPECT_EQ(settings.urls[0].parameters.size(),
                      static_cast<std::size_t>(kKVBHTTPReaderMaxParameters));
        }
    }
}

} // namespace http_reader_test
