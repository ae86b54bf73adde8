// CKVBIMAPFolderDialog ("Select IMAP Folder"): the server's folders as a tree under the root "IMAP
// Folders", each name split at its delimiters into parts, a part shown decoded from modified UTF-7
// with the image of its kind (first-level Inbox, Sent, Drafts; any other folder). OK is enabled only
// on an item that is a listed folder. The chosen folder comes back as the server spells it.
//
// Only "INBOX" is matched without regard to case (as the protocol says); any other two names that
// differ only in case are two folders and get two items.
#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/TreeCtrl.h"

#include <string>
#include <unordered_map>
#include <vector>

// The images of the dialog's tree, in the order of their indexes.
inline constexpr int kKVBImapRootImage = 0;
inline constexpr int kKVBImapInboxImage = 1;
inline constexpr int kKVBImapFolderImage = 2;
inline constexpr int kKVBImapSentImage = 3;
inline constexpr int kKVBImapDraftsImage = 4;

inline constexpr int kKVBImapFolderTree = 977;

class CKVBIMAPFolderDialog : public vlm::ui::Dialog {
public:
    CKVBIMAPFolderDialog();

    // In: the lists the server gave, one folder per line in both; the current raw name.
    std::string folders;
    std::string delimiters;
    // In: the current folder; out (when the window closes): the chosen one, empty for none.
    std::string folder;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void OnDestroy() override;

private:
    vlm::ui::HTREEITEM ChildNamed(vlm::ui::HTREEITEM parent, const std::string& part, bool firstLevel) const;
    void EnableOk(vlm::ui::HTREEITEM selected);

    vlm::ui::TreeCtrl tree_;
    vlm::ui::ImageList images_;
    std::vector<std::string> names_;
    // Each item's part as the server spelled it (the tree shows it decoded), for matching parts.
    std::unordered_map<vlm::ui::HTREEITEM, std::string> rawParts_;
};

// The five images of the folder tree, 16 by 16 each, left to right, on a white ground (the mask).
QImage KVBImapFolderImageStrip();
