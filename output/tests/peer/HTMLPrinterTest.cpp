// The HTML Printer in-process, printing through headless Chromium to a private CUPS queue: the filled
// template and the page setup in the printed job, the user's page-setup key given back as it was, HTML
// that tries to reach the network or local files, and the failures (no printer, no scheduler, a text too
// large) with their log lines.
#include "output/HTMLPrinter.h"
// OutputTestSupport.h takes put_CustomProperty from its includer.
#include "framework/persistence/CustomProperty.h"

#include "../OutputTestSupport.h"
#include "PrivateCups.h"
#include "platform/print/PageSetup.h"
#include "platform/win32/Registry.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace html_printer_test {

struct PdfWord {
    std::string text;
    double x;
    double y;
};

std::string CommandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

std::string PdfText(const std::string& path) {
    return CommandOutput("pdftotext -layout '" + path + "' - 2>/dev/null");
}

// The words of the first page with the top left corner of each, in points from the page's top left.
std::vector<PdfWord> PdfWords(const std::string& path) {
    std::vector<PdfWord> words;
    const std::string xml = CommandOutput("pdftotext -bbox -f 1 -l 1 '" + path + "' - 2>/dev/null");
    for (std::size_t at = 0; (at = xml.find("<word xMin=\"", at)) != std::string::npos;) {
        PdfWord word;
        std::sscanf(xml.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\"", &word.x, &word.y);
        const std::size_t open = xml.find('>', at) + 1;
        word.text = xml.substr(open, xml.find("</word>", open) - open);
        words.push_back(word);
        at = open;
    }
    return words;
}

// The colour of the first page at a point given in points from its top left, at 10 dots an inch.
std::array<int, 3> PdfColour(const std::string& path, double x, double y) {
    const std::string image =
        CommandOutput("pdftoppm -r 10 -f 1 -l 1 -singlefile '" + path + "' 2>/dev/null");
    int width = 0, height = 0, max = 0, consumed = 0;
    if (std::sscanf(image.c_str(), "P6 %d %d %d%n", &width, &height, &max, &consumed) != 3)
        return {-1, -1, -1};
    const std::size_t at =
        consumed + 1 +
        (static_cast<std::size_t>(y * 10 / 72) * width + static_cast<std::size_t>(x * 10 / 72)) * 3;
    if (at + 2 >= image.size())
        return {-1, -1, -1};
    return {static_cast<unsigned char>(image[at]), static_cast<unsigned char>(image[at + 1]),
            static_cast<unsigned char>(image[at + 2])};
}

const PdfWord* FindWord(const std::vector<PdfWord>& words, const std::string& text) {
    for (const PdfWord& word : words)
        if (word.text == text)
            return &word;
    return nullptr;
}

// A loopback port that listens and never accepts: a connection anyone made shows as pending afterwards.
class Witness {
public:
    Witness() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 16);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~Witness() { close(fd_); }
    int Port() const { return port_; }
    bool Contacted() const {
        const int connection = accept(fd_, nullptr, nullptr);
        if (connection >= 0)
            close(connection);
        return connection >= 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

void SetUserValue(const char* keyName, const char* name, const std::string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyName, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

// The page-setup key's REG_SZ values.
KVBPageSetupMap UserPageSetup() {
    KVBPageSetupMap values;
    KVBReadPageSetupKey(values);
    return values;
}

class HTMLPrinterTest : public OutputFixture {
protected:
    static void SetUpTestSuite() { cups = std::make_unique<PrivateCups>(); }
    static void TearDownTestSuite() { cups.reset(); }

    HTMLPrinterTest() {
        printer = Create<IKVBProcessor>(CLSID_KVBHTMLPrinter);
        descriptor = DescriptorOf(printer.Get());
        descriptor->put_ScriptName(Text("HTMLPrinter1").Get());
        vlm::CreateObject(debugger);
        ComPtr<IKVBDebugSupport> support;
        EXPECT_EQ(QueryInterfaceTo(printer.Get(), support), S_OK);
        support->put_Debugger(debugger.Get());
    }

    void Setup(const std::string& html, const KVBPageSetupMap& pageSetup = {}) {
        printer->put_CustomString(Text(html).Get());
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        KVBWritePageSetupParameters(properties.Get(), pageSetup);
    }
    void Bind(const std::vector<std::pair<std::string, IDispatch*>>& variables) {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(printer.Get(), ui), S_OK);
        ASSERT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        for (const auto& [name, variable] : variables) {
            LONG kept = 0;
            EXPECT_EQ(printer->AddVariable(Text(name).Get(), variable, &kept), S_OK);
        }
    }
    LONG Execute() {
        LONG result = -1;
        EXPECT_EQ(printer->Execute(&result), S_OK);
        return result;
    }
    // The printed job's document, from the trace's spooler line.
    std::string PrintedJob() const {
        for (const std::string& line : debugger->lines)
            if (line.rfind("Print spooler: ", 0) == 0)
                return cups->JobFile(line);
        return std::string();
    }

    static std::unique_ptr<PrivateCups> cups;
    ScopedClass printerClass = ScopedClass::Of<CKVBHTMLPrinter>(CLSID_KVBHTMLPrinter);
    ComPtr<IKVBProcessor> printer;
    ComPtr<IKVBComponent> descriptor;
    ComPtr<OutputTestDebugger> debugger;
};

std::unique_ptr<PrivateCups> HTMLPrinterTest::cups;

TEST_F(HTMLPrinterTest, PrintsTheFilledTemplateWithTheStoredPageSetupAndGivesTheUserKeyBack) {
    SetUserValue(vlm::print::kPageSetupKey, "margin_left", "0.25000");
    SetUserValue(vlm::print::kPageSetupKey, "header", "USER HEADER");
    SetUserValue(vlm::print::kPageSetupKey, "font", "font-size: 9pt");
    const KVBPageSetupMap before = UserPageSetup();
    Setup("<!DOCTYPE html><html><head><title>Order 17</title></head><body style=\"margin:0\">"
          "<p style=\"margin:0\">Dear <%Name%>, you owe <%Amount%><%Never%>.</p>"
          "<div style=\"background:#00ff00;height:144px\"></div></body></html>",
          {{"margin_left", "1.50000"},
           {"margin_top", "1.00000"},
           {"header", "&w&bPage &p of &P"},
           {"footer", "&bFOOT&&ER&b"}});
    auto name = Variable(TextValue("Alice"));
    auto amount = Variable(vlm::Variant(static_cast<LONG>(42)));
    Bind({{"Name", name.Get()}, {"Amount", amount.Get()}});

    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
    const std::string job = PrintedJob();
    ASSERT_FALSE(job.empty()) << ::testing::PrintToString(debugger->lines);
    const std::string text = PdfText(job);
    EXPECT_NE(text.find("Dear Alice, you owe 42."), std::string::npos) << text;
    EXPECT_NE(text.find("Order 17"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 1 of 1"), std::string::npos) << text;
    EXPECT_NE(text.find("FOOT&ER"), std::string::npos) << text;

    // The body starts at the stored margins: 1.5 inches from the left, 1 inch from the top (72 points an
    // inch); the header sits above it in the top margin.
    const std::vector<PdfWord> words = PdfWords(job);
    const PdfWord* dear = FindWord(words, "Dear");
    ASSERT_NE(dear, nullptr) << text;
    EXPECT_NEAR(dear->x, 108.0, 2.0);
    EXPECT_NEAR(dear->y, 72.0, 3.0);
    const PdfWord* title = FindWord(words, "Order");
    ASSERT_NE(title, nullptr);
    EXPECT_LT(title->y, 72.0);
    // No background by default: the green block prints white.
    EXPECT_EQ(PdfColour(job, 216.0, 144.0), (std::array<int, 3>{255, 255, 255}));

    // Afterwards the user's key holds exactly what it held before.
    EXPECT_EQ(UserPageSetup(), before);
    EXPECT_EQ(std::vector<std::string>(debugger->lines.begin(), debugger->lines.begin() + 3),
              (std::vector<std::string>{"RenderTitle: HTML Printer", "ScriptName: HTMLPrinter1",
                                        "Action: Print HTML text"}));
    EXPECT_EQ(debugger->lines.back(), "Status: Succeeded");
}

// A new home has no page-setup key: the stored margins apply all the same, and none is left behind.
TEST_F(HTMLPrinterTest, TheStoredPageSetupAppliesWithoutAUserKey) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, vlm::print::kPageSetupKey, 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    Setup("<html><body style=\"margin:0\"><p style=\"margin:0\">Dear reader</p></body></html>",
          {{"margin_left", "1.50000"}, {"margin_top", "1.00000"}, {"header", "STORED HEAD"}, {"footer", ""}});
    Bind({});
    EXPECT_EQ(Execute(), 1);
    const std::string job = PrintedJob();
    ASSERT_FALSE(job.empty());
    EXPECT_NE(PdfText(job).find("STORED HEAD"), std::string::npos) << PdfText(job);
    const std::vector<PdfWord> words = PdfWords(job);
    const PdfWord* dear = FindWord(words, "Dear");
    ASSERT_NE(dear, nullptr);
    EXPECT_NEAR(dear->x, 108.0, 2.0);
    EXPECT_NEAR(dear->y, 72.0, 3.0);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, vlm::print::kPageSetupKey, 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

// The message's HTML reaches nothing: no request to a loopback server, no local file shown, no script run.
TEST_F(HTMLPrinterTest, MessageHtmlFetchesNothingReadsNoFileAndRunsNoScript) {
    const Witness witness;
    const std::string secret = home.Path() + "/secret.txt";
    WriteFile(secret, "SECRETWORD");
    const std::string remote = "http://127.0.0.1:" + std::to_string(witness.Port());
    const std::string file = "file://" + secret;
    // The stored values reach only a key the user has.
    SetUserValue(vlm::print::kPageSetupKey, "footer", "");
    Setup("<html><head><link rel=stylesheet href=\"" + remote + "/style.css\">" +
              "<meta http-equiv=\"refresh\" content=\"0; url=" + file + "\"></head><body><p>VISIBLE</p>" +
              "<img src=\"" + remote + "/pixel.png\"><img src=\"" + file + "\">" + "<iframe src=\"" + file +
              "\"></iframe><iframe src=\"" + remote + "/frame\"></iframe><object data=\"" + file +
              "\"></object>" + "<script>document.write('SCRIPTRAN'); fetch('" + remote +
              "/fetch');</script>" + "<p style=\"background:url(" + remote + "/bg.png)\">END</p>" +
              "<div style=\"position:absolute;z-index:10;top:0;left:0;width:400px;height:300px;" +
              "background:#00ff00\"></div></body></html>",
          {{"Print_Background", "yes"}, {"margin_top", "1"}, {"margin_left", "1"}});
    Bind({});
    EXPECT_EQ(Execute(), 1);
    const std::string text = PdfText(PrintedJob());
    EXPECT_NE(text.find("VISIBLE"), std::string::npos) << text;
    EXPECT_NE(text.find("END"), std::string::npos) << text;
    EXPECT_EQ(text.find("SECRETWORD"), std::string::npos) << text;
    EXPECT_EQ(text.find("SCRIPTRAN"), std::string::npos) << text;
    EXPECT_FALSE(witness.Contacted());
    // The stored page setup asks for backgrounds: the block prints green, an inch in from the corner.
    const std::string job = PrintedJob();
    EXPECT_EQ(PdfColour(job, 220.0, 180.0), (std::array<int, 3>{0, 255, 0}));
}

// Every failure leaves result 0, the failed status, the texts in the host's log, and the user's key as it
// was.
TEST_F(HTMLPrinterTest, FailuresAreLoggedWithResultZero) {
    const std::string printFailed = "HTML Printer: Can't print document. Code 0x80004005";
    struct Case {
        const char* name;
        std::string html;
        std::function<void()> arrange;
        std::vector<std::string> logged;
    } cases[] = {
        {"no such printer",
         "<p>x</p>",
         [] {
             SetUserValue(vlm::print::kWindowsSettingsKey, "Device", "missing,winspool,Ne00:");
             // lp's own text, in English whatever the user's locale.
             setenv("LC_ALL", "C.UTF-8", 1);
         },
         {printFailed, "HTML Printer: lp: Error - The printer or class does not exist."}},
        {"20 MB of HTML",
         "<p>" + std::string(20u << 20, 'a') + "<%Name%></p>",
         [] {},
         {"HTML Printer: The HTML text would be longer than 8388608 bytes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logger->entries.clear();
        debugger->lines.clear();
        SetUserValue(vlm::print::kPageSetupKey, "header", "USER");
        c.arrange();
        Setup(c.html, {{"header", "STORED"}, {"footer", "STORED"}});
        Bind({});
        EXPECT_EQ(Execute(), 0);
        EXPECT_EQ(LoggedErrors(), c.logged);
        EXPECT_EQ(debugger->lines.back(), "Status: Failed");
        EXPECT_EQ(UserPageSetup(), (KVBPageSetupMap{{"header", "USER"}}));
    }
}

// With the scheduler gone the job cannot be handed over; the run still ends at once with its log lines.
// Runs last: it stops the suite's scheduler.
TEST_F(HTMLPrinterTest, ZZAStoppedSchedulerFailsThePrint) {
    cups->Stop();
    Setup("<p>x</p>");
    Bind({});
    EXPECT_EQ(Execute(), 0);
    const std::vector<std::string> errors = LoggedErrors();
    ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
    EXPECT_EQ(errors[0], "HTML Printer: Can't print document. Code 0x80004005");
    EXPECT_EQ(errors[1].rfind("HTML Printer: lp: ", 0), 0u) << errors[1];
}

} // namespace html_printer_test
