// CKVBLocalFilesPage: the "Files" page of the kinds that read a local store by path: the Unix mailbox
// kind (the mailbox file) and the RFC 822 directory kind (the directory, and a wildcard mask of its
// message files). Both name a custom lock file that replaces the product's own lock file while its
// box is checked. Each edit beside a box is enabled exactly while its box is checked; the Browse
// buttons stay enabled, and a cancelled browse changes nothing.
#pragma once

#include "framework/ui/PropertyPage.h"

#include <string>
#include <vector>

struct KVBLocalFilesIds {
    int dialog;
    const char* sourceText; // the label of the source edit
    int sourceLabel;
    int sourceEdit;
    int sourceBrowse;
    // The source is a directory (folder browser), else a mailbox file (open dialog).
    bool directory;
    // 0 when the kind has no mask.
    int maskCheck;
    int maskEdit;
    int lockCheck;
    int lockEdit;
    int lockBrowse;
    const char* helpPage;
};

class CKVBLocalFilesPage : public CKVBPropertyPage {
public:
    explicit CKVBLocalFilesPage(const KVBLocalFilesIds& ids);

    const DWORD* GetHelpIdMap() override { return helpIds_.data(); }
    const char* GetHelpPage() override { return ids_.helpPage; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

    // ANSI text: the mailbox file or the directory, the mask, the custom lock file.
    std::string source;
    std::string mask;
    std::string customLock;
    BOOL maskChecked = FALSE;
    BOOL lockChecked = FALSE;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void EnableEdits();
    void BrowseSource();
    void BrowseLock();

    const KVBLocalFilesIds& ids_;
    std::vector<DWORD> helpIds_;
};

inline constexpr KVBLocalFilesIds kKVBUnixFilesConfigIds{
    1054, "Mailbox File:", 604, 605, 606, false, 0, 0, 609, 610, 611, "html/UnixAccountsFiles.htm"};
inline constexpr KVBLocalFilesIds kKVBRFC822FilesConfigIds{
    1049, "Messages Directory:", 582, 211, 583, true, 577, 578, 579, 580, 405, "html/RFCAccountsFiles.htm"};
