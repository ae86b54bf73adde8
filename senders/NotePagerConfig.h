// CKVBNotePagerConfig: the NotePage Sender's page "General" (dialog 1118): the recipient (1116, an
// editable list of the groups, each with "(G) " in front, then the recipients the paging program has
// registered), the sender (211), the message (1117) and a link to the paging program's home page (1124).
// Its property map binds "Recipient", "Sender" and "Message".
#pragma once

#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/SingleLineRichEdit.h"
#include "framework/ui/VariablePage.h"

#include <array>
#include <string>
#include <vector>

inline constexpr int IDD_KVB_NOTE_PAGER = 1118;
inline constexpr int IDC_KVB_NOTE_RECIPIENT = 1116;
inline constexpr int IDC_KVB_NOTE_SENDER = 211;
inline constexpr int IDC_KVB_NOTE_MESSAGE = 1117;
inline constexpr int IDC_KVB_NOTE_HOME_PAGE = 1124;

// The names the recipient list offers: the value names of the paging program's "Groups" key, each with
// "(G) " in front, then those of its "Recipients" key, in the registry's order. A key that cannot be
// read adds nothing; a key's list ends at the first value whose name or data passes 260 bytes.
std::vector<std::string> KVBNotePagerRecipients();

class CKVBNotePagerConfig final : public CKVBVariablePage {
public:
    CKVBNotePagerConfig() : CKVBVariablePage("General") {}

    std::string recipient, sender, message;

    const KVBPropertyMapEntry* GetPropertyMap() override;
    const char* GetHelpPage() override { return "html/ExternalNotepage.htm"; }
    const DWORD* GetHelpIdMap() override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    std::array<KVBPropertyMapEntry, 4> map_{};
    CKVBSingleLineRichEdit senderEdit_;
    CKVBRichEditCtrl messageEdit_;
};
