// The Sendwick driver's pages. "Message" (CKVBSWKConfigHeadersPage, dialog 246): the variable-aware
// edits From (366), To (368), Subject (370) and Body (375), the result variable's name (259) with its
// "Group" button (1129), a link to the program's home page (1113). "Advanced" (CKVBSWKConfigBodyPage,
// dialog 247): "Custom Header Fields" (372) and the same link. The texts load and save through the
// pages' property maps; the result variable is the descriptor's String, which Configure fills before
// the sheet runs and stores after OK. The controls stretch with the resizable sheet.
#pragma once

#include "framework/layers/PagePropertyMap.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/SingleLineRichEdit.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariableEdit.h"
#include "framework/ui/VariablePage.h"

#include <array>
#include <string>

inline constexpr int IDD_KVB_SWK_HEADERS = 246;
inline constexpr int IDD_KVB_SWK_BODY = 247;
inline constexpr int IDC_KVB_SWK_FROM = 366;
inline constexpr int IDC_KVB_SWK_TO = 368;
inline constexpr int IDC_KVB_SWK_SUBJECT = 370;
inline constexpr int IDC_KVB_SWK_BODY = 375;
inline constexpr int IDC_KVB_SWK_HEADERS = 372;
inline constexpr int IDC_KVB_SWK_RESULT = 259;
inline constexpr int IDC_KVB_SWK_GROUP = 1129;
inline constexpr int IDC_KVB_SWK_LINK = 1113;

class CKVBSWKConfigHeadersPage final : public CKVBVariablePage {
public:
    CKVBSWKConfigHeadersPage() : CKVBVariablePage("Message") {}

    std::string from;
    std::string to;
    std::string subject;
    std::string body;
    std::string resultVariable;

    const KVBPropertyMapEntry* GetPropertyMap() override;
    const char* GetHelpPage() override { return "html/ExternalSWK.htm#headers"; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    std::array<KVBPropertyMapEntry, 5> map_{};
    CKVBSingleLineRichEdit fromEdit_;
    CKVBSingleLineRichEdit toEdit_;
    CKVBSingleLineRichEdit subjectEdit_;
    CKVBRichEditCtrl bodyEdit_;
    CKVBVariableEdit resultEdit_;
    CKVBVariableButton groupButton_;
};

class CKVBSWKConfigBodyPage final : public CKVBVariablePage {
public:
    CKVBSWKConfigBodyPage() : CKVBVariablePage("Advanced") {}

    std::string headers;

    const KVBPropertyMapEntry* GetPropertyMap() override;
    const char* GetHelpPage() override { return "html/ExternalSWK.htm#body"; }
    const DWORD* GetHelpIdMap() override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    std::array<KVBPropertyMapEntry, 2> map_{};
    CKVBRichEditCtrl headersEdit_;
};
