// The "General" page of every account kind: the account's name, the check boxes of its Flags
// bits and "Clear Messages History", enabled while the account's history holds an id. Clearing acts
// on the account at once (Cancel does not bring the history back) and is refused while a message of
// the account is being processed (Flags 0x100).
#pragma once

#include "framework/interfaces/AccountInterface.h"
#include "framework/ui/PropertyPage.h"

#include <span>
#include <string>
#include <vector>

struct KVBGeneralBox {
    int id;
    const char* text;
    LONG bit;
    // Checked while the bit is clear.
    bool inverted;
};

struct KVBMailGeneralIds {
    int dialog;
    int nameEdit;
    int nameLabel;
    int clearHistory;
    std::span<const KVBGeneralBox> boxes;
    const char* helpPage;
    const DWORD* helpIds;
};

class CKVBMailGeneralPage : public CKVBPropertyPage {
public:
    explicit CKVBMailGeneralPage(const KVBMailGeneralIds& ids);

    const DWORD* GetHelpIdMap() override { return ids_.helpIds; }
    const char* GetHelpPage() override { return ids_.helpPage; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;
    const KVBMailGeneralIds& Ids() const { return ids_; }

    std::string name; // ANSI
    // One per box of the row, in its order.
    std::vector<BOOL> checks;
    // Held for "Clear Messages History".
    ComPtr<IKVBUser> account;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void EnableClearHistory();
    void ClearHistory();

    const KVBMailGeneralIds& ids_;
};

extern const KVBMailGeneralIds kKVBUserConfigGeneralIds;
extern const KVBMailGeneralIds kKVBIMAPGeneralPageIds;
extern const KVBMailGeneralIds kKVBUnixGeneralConfigIds;
extern const KVBMailGeneralIds kKVBRFC822GeneralConfigIds;
extern const KVBMailGeneralIds kKVBEudoraAccountGeneralIds;
extern const KVBMailGeneralIds kKVBOE56GeneralConfigIds;
extern const KVBMailGeneralIds kKVBMAPIGeneralConfigIds;
extern const KVBMailGeneralIds kKVBSimpleMAPIConfigGeneralIds;

// Before the sheet runs: the name and the boxes from account.
void KVBLoadMailGeneralPage(CKVBMailGeneralPage& page, IKVBUser* account);
// After OK: stores Name and sets the boxes' bits in flags. E_OUTOFMEMORY when the name cannot be
// stored, else S_OK.
HRESULT KVBStoreMailGeneralPage(const CKVBMailGeneralPage& page, IKVBUser* account, LONG& flags);
