/*
 * Prints a filled HTML template through a browser object. GenerateScript collects the template's
 * variables and the stored page setup; Run then has Print create the browser if there is none,
 * wait for its blank page, write the expanded text into the document and print it with the page
 * setup swapped in. A step that fails throws Failure, which Run turns into log lines and a false
 * result. Success closes the browser, while a Failure leaves it for the next Print.
 */
#include "output/HTMLPrinter.h"

#include "framework/host/DebugOutput.h"
#include "framework/host/EventWait.h"
#include "output/TemplateText.h"
#include "platform/win32/Synch.h"
#include "platform/win32/SystemMessage.h"

#include <cstdio>

namespace {

constexpr const char16_t* kHTMLPrinterSource = u"HTML Printer";
// The print command's execution option: every bit set, as the printer has always asked.
constexpr DWORD kHTMLPrinterPrintOption = 0xFFFFFFFF;

// The code's own words follow where the system has them for it.
std::string HTMLPrinterCodeText(const char* what, HRESULT hr) {
    char text[96];
    std::snprintf(text, sizeof text, "%s. Code 0x%8x", what, static_cast<unsigned>(hr));
    // A code of the system's own facility (0x8007xxxx) carries a system error number.
    const bool win32 = (static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x80070000u;
    // HRESULT_CODE keeps the low 16 bits: 0x80070005 is looked up as system error 5, while
    // 0x80004005 is looked up whole.
    const DWORD code = win32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr);
    char words[512];
    // Inserts are ignored because no arguments are passed for them. When the system has no text
    // for the code, the caller gets the text with the bare number.
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, words,
                       sizeof words, nullptr) == 0)
        return text;
    std::string reason(words);
    // System messages end in a carriage return and a line feed; cutting at the last carriage
    // return drops both.
    if (const std::size_t cr = reason.rfind('\r'); cr != std::string::npos)
        reason.resize(cr);
    return std::string(text) + ": " + reason;
}

} // namespace

CKVBHTMLPrinter::~CKVBHTMLPrinter() {
    Close();
}

HRESULT CKVBHTMLPrinter::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "HTML Printer", "HTMLPrinter", KVBCategoryProcessors, 1, 0);
}

HRESULT CKVBHTMLPrinter::GenerateScript(IKVBScriptEngine* engine, LONG) {
    // Emptied first so that placeholders of an earlier template do not stay declared.
    variables_.RemoveAll();
    KVBCollectVariables(KVBAnsiText(customString_.Get()).c_str(), variables_);
    ComPtr<IKVBPropertyArray> properties;
    if (Descriptor())
        Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    pageSetup_ = KVBReadPageSetupParameters(properties.Get());
    return WriteProcessorScript(engine, MessageArgument::None);
}

bool CKVBHTMLPrinter::Run() {
    try {
        Print();
        Close();
        return true;
    } catch (const Failure& failure) {
        LogFailure(failure);
    }
    return false;
}

void CKVBHTMLPrinter::EnsureBrowser() {
    if (browser_)
        return;
    // A manual-reset event, unsignalled at first: once set it stays set, so Print may begin its
    // wait after the page has completed.
    documentComplete_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    browser_ = std::make_unique<vlm::print::WebBrowser>();
    if (const HRESULT hr = browser_->Navigate("about:blank", documentComplete_); FAILED(hr))
        throw Failure{hr, "Can't create empty HTML document", {}};
}

void CKVBHTMLPrinter::Print() {
    EnsureBrowser();
    // The event is there until the first wait on a new browser; a reused browser skips this. The
    // handle is set to null so that Close does not close it again.
    if (documentComplete_) {
        KVBWaitEventPumping(documentComplete_);
        CloseHandle(documentComplete_);
        documentComplete_ = nullptr;
    }
    vlm::print::HtmlDocument* document = browser_->Document();
    if (!document)
        throw Failure{E_FAIL, "Can't get IHTMLDocument2 interface", {}};

    std::string html;
    if (!KVBExpandTemplate(KVBAnsiText(customString_.Get()), variables_, html, vlm::print::kMaxDocumentBytes))
        throw Failure{E_FAIL, KVBTemplateTooLargeText("The HTML text", vlm::print::kMaxDocumentBytes), {}};
    if (Debugger()) {
        TraceIdentity();
        WriteDebugLine("Action", "Print HTML text", nullptr);
        KVBWriteDebugLogLines(Debugger(), "HTML Text", html.c_str(), nullptr);
    }

    if (const HRESULT hr = document->clear(); FAILED(hr))
        throw Failure{hr, HTMLPrinterCodeText("Can't clear document", hr), {}};
    if (const HRESULT hr = document->write(html); FAILED(hr))
        throw Failure{hr, HTMLPrinterCodeText("Can't write into document", hr), {}};
    if (const HRESULT hr = document->close(); FAILED(hr))
        throw Failure{hr, HTMLPrinterCodeText("Can't close document", hr), {}};

    KVBPageSetupSwap swap(pageSetup_);
    const HRESULT hr = browser_->ExecPrint(kHTMLPrinterPrintOption);
    // Comes before the result is checked: the throw below would otherwise leave the component's
    // values in the user's key.
    swap.Restore(pageSetup_);
    if (FAILED(hr))
        throw Failure{hr, HTMLPrinterCodeText("Can't print document", hr), browser_->LastProblem()};
    WriteDebugLine("Print spooler", browser_->LastSpoolerAnswer().c_str(), nullptr);
}

void CKVBHTMLPrinter::LogFailure(const Failure& failure) {
    const vlm::Bstr source(kHTMLPrinterSource);
    for (const std::string& text : {failure.text, failure.reason}) {
        if (text.empty())
            continue;
        const vlm::Bstr line(vlm::AnsiToWide(text));
        KVBLogMessage(Debugger(), source.Get(), line.Get(), kKVBLogError);
        // With a debugger the line goes to it and to the null target as well. Without one the call
        // above already used the null target, and a second call would log the line twice.
        if (Debugger())
            KVBLogMessage(nullptr, source.Get(), line.Get(), kKVBLogError);
    }
}

HRESULT CKVBHTMLPrinter::Close() {
    browser_.reset();
    if (documentComplete_) {
        CloseHandle(documentComplete_);
        documentComplete_ = nullptr;
    }
    return S_OK;
}
