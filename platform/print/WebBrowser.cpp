/*
 * Acts as a browser control that holds one written HTML document and prints it. Navigate makes the
 * message window on first use, creates a new HtmlDocument and posts the completion; the caller
 * then fills the document, and ExecPrint styles its text, renders it to a PDF in a temporary
 * folder and submits that to the spooler. Navigate has to come first, since ExecPrint works on the
 * document it creates.
 */
#include "platform/print/WebBrowser.h"

#include "platform/print/PageSetup.h"
#include "platform/print/PageStyle.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Nls.h"
#include "platform/win32/Synch.h"
#include "platform/win32/TimeZone.h"
#include "platform/win32/Window.h"

#include <cstdlib>
#include <filesystem>

namespace vlm::print {
namespace {

// The document is written, not loaded: it has no address but the blank page's.
constexpr const char* kBlankPage = "about:blank";
// The completion of a navigation, posted to the control's window; its lParam is the event to set.
constexpr UINT kDocumentCompleteMessage = WM_USER + 259;
// A job title longer than this says nothing more in a queue listing.
constexpr std::size_t kMaxJobTitleBytes = 255;

// A folder of its own under the temporary folder, removed with everything in it.
class PrintFolder {
public:
    PrintFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-print-XXXXXX";
        // mkdtemp replaces the X's in pattern itself. When it fails path_ stays empty, which the
        // user of the folder must test through Path().
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~PrintFolder() {
        // With an error_code a failed removal is reported there instead of being thrown out of the
        // destructor.
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    PrintFolder(const PrintFolder&) = delete;
    PrintFolder& operator=(const PrintFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string FormattedNow(const SYSTEMTIME& now, bool date, DWORD flags, const char* picture) {
    // Zero-filled, so a call that writes nothing gives an empty text.
    char text[128] = {};
    if (date)
        GetDateFormatA(GetUserDefaultLCID(), flags, &now, picture, text, sizeof text);
    else
        GetTimeFormatA(GetUserDefaultLCID(), flags, &now, picture, text, sizeof text);
    return text;
}

HeaderFooterTexts TextsFor(const std::string& html) {
    // One reading of the clock serves all the texts, so the date and the time cannot fall on
    // different sides of midnight.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    HeaderFooterTexts texts;
    texts.title = DocumentTitle(html);
    texts.address = kBlankPage;
    texts.shortDate = FormattedNow(now, true, DATE_SHORTDATE, nullptr);
    texts.longDate = FormattedNow(now, true, DATE_LONGDATE, nullptr);
    texts.time = FormattedNow(now, false, 0, nullptr);
    texts.time24 = FormattedNow(now, false, 0, "HH:mm:ss");
    return texts;
}

std::string JobTitle(const std::string& title) {
    std::string job = title.substr(0, kMaxJobTitleBytes);
    for (char& c : job)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return job.empty() ? "HTML document" : job;
}

LRESULT BrowserWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kDocumentCompleteMessage) {
        SetEvent(reinterpret_cast<HANDLE>(lParam));
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

} // namespace

HRESULT HtmlDocument::clear() {
    text_.clear();
    open_ = true;
    return S_OK;
}

HRESULT HtmlDocument::write(std::string_view html) {
    if (!open_)
        return E_UNEXPECTED;
    // Written as a subtraction so that a huge size cannot wrap a sum. text_ grows only behind this
    // check, so the difference does not go below zero.
    if (html.size() > kMaxDocumentBytes - text_.size())
        return E_OUTOFMEMORY;
    text_.append(html);
    return S_OK;
}

HRESULT HtmlDocument::close() {
    open_ = false;
    return S_OK;
}

WebBrowser::WebBrowser(RenderOptions render, SpoolOptions spool)
    : render_(std::move(render)), spool_(std::move(spool)) {}

WebBrowser::~WebBrowser() {
    if (window_)
        DestroyWindow(window_);
}

HRESULT WebBrowser::Navigate(const std::string& url, HANDLE documentComplete) {
    if (url != kBlankPage)
        return E_INVALIDARG;
    // The window is kept for later navigations and destroyed with the control.
    if (!window_)
        window_ = vlm::CreateMessageWindow(BrowserWindowProcedure);
    if (!window_)
        return E_FAIL;
    // Replaces an earlier document, so a pointer taken from Document() before this call must not
    // be used after it.
    document_ = std::make_unique<HtmlDocument>();
    if (documentComplete)
        PostMessageA(window_, kDocumentCompleteMessage, 0, reinterpret_cast<LPARAM>(documentComplete));
    return S_OK;
}

HRESULT WebBrowser::ExecPrint(DWORD) {
    // Cleared first, so that a print that fails early does not show the texts of the one before.
    problem_.clear();
    answer_.clear();
    if (!document_)
        return E_UNEXPECTED;
    const std::string& html = document_->Text();
    const HeaderFooterTexts texts = TextsFor(html);
    const std::string styled = WithPageStyle(html, PageSetupStyle(ReadPageSetup(), texts));

    // Lives until the function returns: the PDF is still there while SubmitPdf runs, and the early
    // returns remove the folder too.
    const PrintFolder folder;
    if (folder.Path().empty()) {
        problem_ = "no temporary folder for the print";
        return HRESULT_FROM_WIN32(ERROR_CANTWRITE);
    }
    const std::string pdf = folder.Path() + "/document.pdf";
    const RenderOutcome rendered = RenderHtmlToPdf(styled, folder.Path(), pdf, render_);
    if (FAILED(rendered.hr)) {
        problem_ = rendered.problem;
        return rendered.hr;
    }
    const SpoolOutcome spooled = SubmitPdf(pdf, JobTitle(texts.title), folder.Path(), spool_);
    problem_ = spooled.problem;
    answer_ = spooled.answer;
    return spooled.hr;
}

} // namespace vlm::print
