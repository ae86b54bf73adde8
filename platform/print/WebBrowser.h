// The browser control as the HTML Printer drives it: navigated to "about:blank" it has an empty HTML
// document, and its document-complete event is set once the navigating thread serves its messages (the
// control's window gets the completion posted, as a real control reports it); the document is cleared,
// written and closed; the print command renders what was written with the page setup the registry holds at
// that moment (PageSetup.h, PageStyle.h), by headless Chromium (HtmlRenderer.h), and hands the PDF to the
// print spooler (PrintQueue.h). It never prompts: the execution option is accepted and not read.
//
// Printing is synchronous: when ExecPrint returns the job is with the spooler (or failed), and the
// page-setup values are no longer needed. Everything of a print (the document's copy, the renderer's
// profile, the PDF) is in a temporary folder removed before ExecPrint returns.
#pragma once

#include "platform/com/HResult.h"
#include "platform/print/HtmlRenderer.h"
#include "platform/print/PrintQueue.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WindowTypes.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vlm::print {

// A document larger than this is refused by write: rendering and spooling grow with it, and no
// printed e-mail comes near it.
inline constexpr std::size_t kMaxDocumentBytes = 8u << 20;

class HtmlDocument {
public:
    // Empties the document and opens it for writing.
    HRESULT clear();
    // Appends html; E_OUTOFMEMORY (nothing appended) when the document would pass kMaxDocumentBytes,
    // E_UNEXPECTED when it was closed and not cleared since.
    HRESULT write(std::string_view html);
    HRESULT close();

    const std::string& Text() const { return text_; }

private:
    std::string text_;
    bool open_ = true;
};

class WebBrowser {
public:
    explicit WebBrowser(RenderOptions render = DefaultRenderOptions(), SpoolOptions spool = SpoolOptions());
    ~WebBrowser();
    WebBrowser(const WebBrowser&) = delete;
    WebBrowser& operator=(const WebBrowser&) = delete;

    // Only "about:blank" is served (E_INVALIDARG otherwise): a new empty document; documentComplete (when
    // not null) is set when the calling thread next dispatches its messages. E_FAIL without a window.
    HRESULT Navigate(const std::string& url, HANDLE documentComplete);
    // Null before the first Navigate.
    HtmlDocument* Document() { return document_.get(); }

    // OLECMDID_PRINT. S_OK once the spooler took the job; E_UNEXPECTED without a document; otherwise
    // the render's or the spooler's code, with LastProblem() saying what went wrong.
    HRESULT ExecPrint(DWORD option);
    const std::string& LastProblem() const { return problem_; }
    // The spooler's answer to the last print that succeeded.
    const std::string& LastSpoolerAnswer() const { return answer_; }

private:
    RenderOptions render_;
    SpoolOptions spool_;
    std::unique_ptr<HtmlDocument> document_;
    HWND window_ = nullptr;
    std::string problem_;
    std::string answer_;
};

} // namespace vlm::print
