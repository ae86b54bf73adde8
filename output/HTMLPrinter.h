// CKVBHTMLPrinter (coclass KVBHTMLPrinter, "HTML Printer"): prints its HTML template (CustomString) with
// the placeholders filled, through the browser control of the print service (platform/print/WebBrowser.h),
// which renders it by headless Chromium cut off from every network and hands the PDF to the print
// spooler. The page-setup values stored with the component (HTMLPrinterPageSetup.h) are in the user's
// page-setup key only while it prints: afterwards the key holds the user's own values again, and the
// names it did not hold before are gone.
//
// A failed step is logged under "HTML Printer" as an error, with the print service's reason as a second
// line when it gave one; the browser is then kept and the next run reuses it. Result 1 when the job
// reached the spooler, else 0; Execute answers S_OK.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"
#include "output/HTMLPrinterPageSetup.h"
#include "platform/print/WebBrowser.h"

#include <memory>
#include <string>

inline constexpr CLSID CLSID_KVBHTMLPrinter = MakeGuid("93672C70-3F6F-453A-BDB2-02C1C17291C7");

inline constexpr KVBComponentRegistration KVBHTMLPrinterRegistration{
    "Components.KVBHTMLPrinter.1", "Components.KVBHTMLPrinter", "KVBHTMLPrinter Class", KVBCategoryProcessors,
    "HTMLPrinter"};

class CKVBHTMLPrinter final
    : public CKVBProcessorImpl2<CKVBHTMLPrinter, CLSID_KVBHTMLPrinter, 285,
                                KVBCommandId(KVBCommandGroup::Processors, 15), KVBHTMLPrinterRegistration> {
public:
    static constexpr const char* helpPage = "HTMLPrinter";

    ~CKVBHTMLPrinter();

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    // Declares the template's placeholders and takes the stored page-setup values for the next prints.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // Lets the browser go.
    HRESULT Close() override;
    // The sheet "HTML Printer" (HTMLPrinterConfig.h); *flags 1 after OK, else 0.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    struct Failure {
        HRESULT hr;
        std::string text;
        std::string reason;
    };

    bool Run() override;
    void Print();
    void EnsureBrowser();
    void LogFailure(const Failure& failure);

    std::unique_ptr<vlm::print::WebBrowser> browser_;
    HANDLE documentComplete_ = nullptr;
    KVBPageSetupMap pageSetup_;
};
