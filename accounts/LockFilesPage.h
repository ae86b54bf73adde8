// CKVBLockFilesPage: the "Advanced" page of the Unix mailbox and RFC 822 directory kinds: the further
// lock files (other programs' locks) whose presence marks the store as busy, one per grid row
// ("Additional Lock Files"), each cell with the in-place editor's file button. The text is one name
// per line, each ended by a line feed; the grid shows every non-empty line and one empty row for a
// new entry, and gives back the rows trimmed of blanks, empty ones left out. A page never shown
// gives back the text it was given.
#pragma once

#include "framework/ui/PropertyPageWithToolbar.h"

#include <array>
#include <string>

struct KVBLockFilesIds {
    int dialog;
    int grid;
    const char* helpPage;
};

class CKVBLockFilesPage : public CKVBPropertyPageWithToolbar {
public:
    explicit CKVBLockFilesPage(const KVBLockFilesIds& ids);

    const DWORD* GetHelpIdMap() override { return helpIds_.data(); }
    const char* GetHelpPage() override { return ids_.helpPage; }

    std::string lockFiles;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void OnDestroy() override;

private:
    const KVBLockFilesIds& ids_;
    std::array<DWORD, 8> helpIds_;
};

inline constexpr KVBLockFilesIds kKVBUnixAdvancedConfigIds{1055, 603, "html/UnixAccountsAdvanced.htm"};
inline constexpr KVBLockFilesIds kKVBRFC822AdvancedConfigIds{1051, 581, "html/RFCAccountsAdvanced.htm"};
