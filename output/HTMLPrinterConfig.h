// CKVBHTMLPrinterConfigDialog: the HTML Printer's "General" page (dialog 1048): the HTML template
// (576, a rich edit with the variables menu, under its label 575) and "Page Setup..." (574).
//
// Configure fills templateText and pageSetup before the sheet runs and reads them after OK. On opening
// an empty pageSetup takes the user's current page-setup values. "Page Setup..." puts pageSetup into the
// user's page-setup key, runs the page-setup dialog on it, takes the key's values back into pageSetup
// and gives the user's key back as it was (HTMLPrinterPageSetup.h).
#pragma once

#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariablePage.h"
#include "output/HTMLPrinterPageSetup.h"

#include <string>

inline constexpr int IDD_KVB_HTML_PRINTER = 1048;
inline constexpr int IDI_KVB_HTML_PRINTER = 285;
inline constexpr int IDC_KVB_HTML_PRINTER_PAGE_SETUP = 574;
inline constexpr int IDC_KVB_HTML_PRINTER_LABEL = 575;
inline constexpr int IDC_KVB_HTML_PRINTER_TEMPLATE = 576;

class CKVBHTMLPrinterConfigDialog final : public CKVBVariablePage {
public:
    CKVBHTMLPrinterConfigDialog() : CKVBVariablePage("General") {}

    std::string templateText;
    KVBPageSetupMap pageSetup;

    const char* GetHelpPage() override { return "html/HTMLPrinter.htm"; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    void OnPageSetup();

    CKVBRichEditCtrl templateEdit_;
};
