/*
 * Turns two parallel line lists, names and delimiters, into a tree and gives back the name behind
 * the selected item. OnInitDialog splits each name into parts and walks down from the root,
 * reusing the child ChildNamed finds or inserting a new one. An item's data is what ties it to the
 * result: a number from 0 up is an index into names_, a negative one marks an item that is no
 * listed folder. EnableOk reads that data whenever the selection changes, and OnDestroy uses it to
 * look the name up. The item texts are for display only; matching and the result use the raw
 * spelling.
 */
#include "accounts/ImapFolderDialog.h"

#include "framework/text/ImapFolderName.h"
#include "platform/ui/ControlId.h"

#include <QDialogButtonBox>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace {
constexpr int kImageSize = 16;
constexpr int kImageCount = 5;
// A line of either list longer than this is cut.
constexpr std::size_t kMaxLine = 4095;
// Both marks must stay negative, because 0 is already the index of the first listed folder.
constexpr LONG_PTR kRootData = -2;
constexpr LONG_PTR kPathPartData = -1;

// The four-iterator std::equal also compares lengths, so a mere prefix does not match. The casts
// matter because tolower is undefined for negative char values.
bool SameBlind(const std::string& a, const char* b) {
    return std::equal(a.begin(), a.end(), b, b + std::char_traits<char>::length(b), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The lines of text, each cut to kMaxLine; a last line without its line feed counts.
std::vector<std::string> Lines(const std::string& text) {
    // Empty lines are kept, since the two lists are paired by line number: "a\r\n\nb" gives "a",
    // "" and "b".
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, std::min(end - start, kMaxLine));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        // Steps from the line feed found, not from the cut, so the rest of an overlong line is
        // dropped instead of becoming a line of its own and shifting the numbers after it.
        start = end + 1;
    }
    return lines;
}

// Each character of delimiters splits on its own, and empty parts are dropped: "/a//b" at "/"
// gives "a" and "b". Without delimiters the whole name is one part; an empty name gives none.
std::vector<std::string> Parts(const std::string& name, const std::string& delimiters) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end =
            delimiters.empty() ? std::string::npos : name.find_first_of(delimiters, start);
        const std::size_t stop = end == std::string::npos ? name.size() : end;
        if (stop > start)
            parts.push_back(name.substr(start, stop - start));
        start = stop + 1;
    }
    return parts;
}

int FirstLevelImage(const std::string& part) {
    if (SameBlind(part, "Inbox"))
        return kKVBImapInboxImage;
    if (SameBlind(part, "Sent Items") || SameBlind(part, "Sent"))
        return kKVBImapSentImage;
    if (SameBlind(part, "Drafts"))
        return kKVBImapDraftsImage;
    return kKVBImapFolderImage;
}
} // namespace

// Pictures are placed by their index constants, so kImageCount must stay above the highest of
// them. The white fill has to match the mask colour OnInitDialog passes to images_.Add.
QImage KVBImapFolderImageStrip() {
    QImage strip(kImageSize * kImageCount, kImageSize, QImage::Format_RGB32);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    const auto folder = [&](int index, QColor colour) {
        const int x = index * kImageSize;
        painter.fillRect(x + 1, 4, 14, 10, colour);
        painter.fillRect(x + 1, 2, 6, 2, colour);
        painter.setPen(Qt::black);
        // The outline is one pixel wider and higher than the size given, so 13 by 9 just frames
        // the 14 by 10 fill.
        painter.drawRect(x + 1, 4, 13, 9);
    };
    // The root: a server box.
    painter.fillRect(2, 1, 12, 14, QColor(96, 96, 160));
    painter.fillRect(4, 3, 8, 2, QColor(200, 200, 240));
    painter.fillRect(4, 7, 8, 2, QColor(200, 200, 240));
    // Inbox: a tray with an arrow in.
    folder(kKVBImapInboxImage, QColor(80, 160, 220));
    painter.fillRect(kImageSize * kKVBImapInboxImage + 7, 5, 2, 6, Qt::black);
    folder(kKVBImapFolderImage, QColor(240, 200, 80));
    // Sent: an arrow out.
    folder(kKVBImapSentImage, QColor(120, 200, 120));
    painter.fillRect(kImageSize * kKVBImapSentImage + 4, 8, 8, 2, Qt::black);
    // Drafts: a sheet with lines.
    painter.fillRect(kImageSize * kKVBImapDraftsImage + 3, 1, 10, 14, QColor(250, 250, 210));
    painter.setPen(Qt::black);
    painter.drawRect(kImageSize * kKVBImapDraftsImage + 3, 1, 9, 13);
    for (int y = 4; y < 13; y += 3)
        painter.drawLine(kImageSize * kKVBImapDraftsImage + 5, y, kImageSize * kKVBImapDraftsImage + 10, y);
    return strip;
}

CKVBIMAPFolderDialog::CKVBIMAPFolderDialog()
    : Dialog("Select IMAP Folder"), images_(kImageSize, kImageSize) {}

void CKVBIMAPFolderDialog::CreateControls(QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    QTreeWidget* tree = vlm::ui::CreateTreeControl(window);
    vlm::ui::SetControlId(tree, kKVBImapFolderTree);
    layout->addWidget(tree);
    auto* buttons = new QDialogButtonBox(window);
    auto* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    vlm::ui::SetControlId(ok, IDOK);
    auto* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    vlm::ui::SetControlId(cancel, IDCANCEL);
    layout->addWidget(buttons);
}

// Looks at direct children only and compares raw parts. "INBOX" and "Inbox" share one item
// directly under the root, but stay two items deeper down. Null tells OnInitDialog to insert a new
// item.
vlm::ui::HTREEITEM CKVBIMAPFolderDialog::ChildNamed(vlm::ui::HTREEITEM parent, const std::string& part,
                                                    bool firstLevel) const {
    const bool inbox = firstLevel && SameBlind(part, "INBOX");
    for (vlm::ui::HTREEITEM child = tree_.GetChildItem(parent); child;
         child = tree_.GetNextSiblingItem(child)) {
        const auto raw = rawParts_.find(child);
        if (raw == rawParts_.end())
            continue;
        if (raw->second == part || (inbox && SameBlind(raw->second, "INBOX")))
            return child;
    }
    return nullptr;
}

BOOL CKVBIMAPFolderDialog::OnInitDialog() {
    Dialog::OnInitDialog();
    tree_.SubclassDlgItem(kKVBImapFolderTree, this);
    images_.Add(KVBImapFolderImageStrip(), Qt::white);
    tree_.SetImageList(&images_);
    const vlm::ui::HTREEITEM root = tree_.InsertItem("IMAP Folders", kKVBImapRootImage);
    tree_.SetItemData(root, kRootData);
    tree_.Expand(root);

    const std::vector<std::string> folderLines = Lines(folders);
    const std::vector<std::string> delimiterLines = Lines(delimiters);
    vlm::ui::HTREEITEM current = nullptr, inbox = nullptr;
    for (std::size_t number = 0; number < folderLines.size(); ++number) {
        const std::string& name = folderLines[number];
        // Done for every line, even one that gets no item, so that an index in names_ equals the
        // line number stored in the tree.
        names_.push_back(name);
        // A name without a line in the delimiter list is treated as flat.
        std::string delimiter = number < delimiterLines.size() ? delimiterLines[number] : std::string();
        // The client's word for a flat name: not three delimiters.
        if (delimiter == "NIL")
            delimiter.clear();
        vlm::ui::HTREEITEM item = root;
        bool firstLevel = true;
        // For "INBOX" and then "INBOX/Work" with "/", the first line creates an item with number
        // 0; the second finds that item and adds "Work" beneath it with number 1.
        for (const std::string& part : Parts(name, delimiter)) {
            vlm::ui::HTREEITEM child = ChildNamed(item, part, firstLevel);
            if (!child) {
                CKVBTextBuffer<256> decoded;
                const int image = firstLevel ? FirstLevelImage(part) : kKVBImapFolderImage;
                child = tree_.InsertItem(KVBDecodeImapFolderName(part.c_str(), decoded), image, item);
                // A new item starts as a mere path part. It gets a number only if a line ends on
                // it, which may come later: "Work/A" before "Work" leaves "Work" unlisted until
                // its own line is read.
                tree_.SetItemData(child, kPathPartData);
                tree_.Expand(child);
                rawParts_.emplace(child, part);
                if (image == kKVBImapInboxImage && !inbox)
                    inbox = child;
            }
            item = child;
            firstLevel = false;
        }
        // A name that is empty or only delimiters has no parts; skipping it keeps the root's own
        // mark.
        if (item == root)
            continue;
        tree_.SetItemData(item, static_cast<LONG_PTR>(number));
        if (!folder.empty() && folder == name)
            current = item;
    }
    if (QTreeWidget* tree = qobject_cast<QTreeWidget*>(GetDlgItem(kKVBImapFolderTree)))
        QObject::connect(tree, &QTreeWidget::currentItemChanged, ConnectionContext(),
                         [this](QTreeWidgetItem* selected) { EnableOk(selected); });
    // Without a match for the current folder the first inbox item is selected, and if there is
    // none either, nothing is. EnableOk is called directly as well, so the button is right even
    // when no change is signalled.
    vlm::ui::HTREEITEM selected = current ? current : inbox;
    tree_.SelectItem(selected);
    EnableOk(selected);
    return TRUE;
}

// Null, the root and bare path parts disable OK; number 0 is a valid folder.
void CKVBIMAPFolderDialog::EnableOk(vlm::ui::HTREEITEM selected) {
    if (QWidget* ok = GetDlgItem(IDOK))
        ok->setEnabled(selected && tree_.GetItemData(selected) >= 0);
}

// Runs on Cancel too and replaces folder either way, so a caller must check DoModal's result
// before taking it. The tree is read before the base class handles the destruction.
void CKVBIMAPFolderDialog::OnDestroy() {
    folder.clear();
    const vlm::ui::HTREEITEM selected = tree_.GetSelectedItem();
    if (selected && !names_.empty()) {
        const LONG_PTR number = std::max<LONG_PTR>(tree_.GetItemData(selected), 0);
        if (static_cast<std::size_t>(number) < names_.size())
            folder = names_[static_cast<std::size_t>(number)];
    }
    Dialog::OnDestroy();
}
