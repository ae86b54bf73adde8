// CKVBSMTPBodyConfigPage: the SMTP Sender's "Advanced" page (dialog 240): CC (1054), BCC (266), the
// custom header fields (261) and the files to attach, one grid row (464) each, every cell
// variable-aware. Its property map binds "Headers", "Attaches", "CC" and "BCC"; the rows are joined
// back into lines for "Attaches" when the page is left.
#pragma once

#include "framework/ui/PropertyPageWithToolbar.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/SingleLineRichEdit.h"

#include <array>
#include <string>

inline constexpr int IDD_KVB_SMTP_BODY = 240;
inline constexpr int IDC_KVB_SMTP_CC = 1054;
inline constexpr int IDC_KVB_SMTP_BCC = 266;
inline constexpr int IDC_KVB_SMTP_HEADERS = 261;
inline constexpr int IDC_KVB_SMTP_ATTACHES = 464;

class CKVBSMTPBodyConfigPage final : public CKVBPropertyPageWithToolbar {
public:
    CKVBSMTPBodyConfigPage();

    std::string headers;
    std::string attaches;
    std::string cc;
    std::string bcc;

    const KVBPropertyMapEntry* GetPropertyMap() override;
    const char* GetHelpPage() override { return "html/SMTPSender.htm#body"; }
    const DWORD* GetHelpIdMap() override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    std::array<KVBPropertyMapEntry, 5> map_{};
    CKVBSingleLineRichEdit ccEdit_, bccEdit_;
    CKVBRichEditCtrl headersEdit_;
};
