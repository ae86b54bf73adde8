/*
 * Runs the page that edits a mail server's port and time-out for two account kinds, whose ids,
 * labels and default port come from a KVBMailAdvancedIds set. The time-out lives twice, as
 * milliseconds in timeout and as a slider step in position_. FollowSlider and the saving half of
 * DoDataExchange derive the first from the second. OnDestroy saves the controls a last time, so
 * the owner can read port and timeout once the window is gone.
 */
#include "accounts/MailAdvancedPage.h"

#include "accounts/AccountPageValues.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Text.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace {
// The labels' ids: the group boxes "Server Port Number" and "Server Timeouts", the port's label and
// the slider's ends.
constexpr int kPortGroup = 319, kPortLabel = 320, kTimeoutGroup = 321, kShortLabel = 322, kLongLabel = 323;

// The values go in pairs, a control's id and then its help id, closed by a pair of zeros. Entries
// made with 1099 use the IMAP page's dialog number, those with 152 this page's own. A new control
// adds two values and raises the array size by two: too small a size does not compile, and too
// large a one pads with zeros.
constexpr auto kPop3AdvancedHelpIds = KVBEndedHelpIdMap(std::array<DWORD, 22>{
    kPortGroup,
    KVBAccountHelpId(1099, kPortGroup),
    kTimeoutGroup,
    KVBAccountHelpId(1099, kTimeoutGroup),
    kShortLabel,
    KVBAccountHelpId(1099, kShortLabel),
    kKVBTimeoutSlider,
    KVBAccountHelpId(1099, kKVBTimeoutSlider),
    kLongLabel,
    KVBAccountHelpId(1099, kLongLabel),
    kKVBTimeoutText,
    KVBAccountHelpId(1099, kKVBTimeoutText),
    kPortLabel,
    KVBAccountHelpId(152, kPortLabel),
    1013,
    KVBAccountHelpId(152, 1013),
    417,
    KVBAccountHelpId(152, 417),
    static_cast<DWORD>(-1),
    static_cast<DWORD>(-1),
    0,
    0,
});
constexpr auto kImapAdvancedHelpIds = KVBEndedHelpIdMap(std::array<DWORD, 20>{
    kLongLabel,
    KVBAccountHelpId(1099, kLongLabel),
    kPortGroup,
    KVBAccountHelpId(1099, kPortGroup),
    kShortLabel,
    KVBAccountHelpId(1099, kShortLabel),
    kKVBTimeoutText,
    KVBAccountHelpId(1099, kKVBTimeoutText),
    kTimeoutGroup,
    KVBAccountHelpId(1099, kTimeoutGroup),
    kKVBTimeoutSlider,
    KVBAccountHelpId(1099, kKVBTimeoutSlider),
    1013,
    KVBAccountHelpId(152, 1013),
    kPortLabel,
    KVBAccountHelpId(152, kPortLabel),
    417,
    KVBAccountHelpId(152, 417),
    0,
    0,
});
} // namespace

// The fourth value is the port that "Use Default" fills in, 110 here and 143 for IMAP. The page
// keeps a reference to its set, so a set must outlive the pages made from it.
const KVBMailAdvancedIds kKVBUserConfigAdvancedIds{
    152, 1013, 417, 110, "Incoming Mail (POP3):", "html/AccountsAdvanced.htm", kPop3AdvancedHelpIds.data()};
const KVBMailAdvancedIds kKVBIMAPAdvancedPageIds{1099,
                                                 960,
                                                 961,
                                                 143,
                                                 "Incoming Mail (IMAP):",
                                                 "html/IMAPAccountsAdvanced.htm",
                                                 kImapAdvancedHelpIds.data()};

// Integer division drops what is below a second: 90000 gives 1 and 30, "1 minute 30 seconds",
// 30000 gives "30 seconds" and 0 gives "0 minutes". The seconds have no singular form, as slider
// steps of 30000 leave either 0 or 30.
std::string KVBTimeoutText(LONG timeout) {
    const LONG minutes = timeout / 60000;
    const LONG seconds = (timeout % 60000) / 1000;
    const std::string m = std::to_string(minutes), s = std::to_string(seconds);
    if (seconds != 0) {
        if (minutes == 0)
            return s + " seconds";
        return m + (minutes == 1 ? " minute " : " minutes ") + s + " seconds";
    }
    return m + (minutes == 1 ? " minute" : " minutes");
}

CKVBMailAdvancedPage::CKVBMailAdvancedPage(const KVBMailAdvancedIds& ids)
    : CKVBPropertyPage("Advanced"), ids_(ids) {}

// The ids set here are how OnInitDialog, DoDataExchange and FollowSlider find the controls again.
// The window is the Qt parent and deletes them. The empty row 5 takes the spare height.
void CKVBMailAdvancedPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    add(new QLabel("Server Port Number", window), kPortGroup, 0, 0, 4);
    add(new QLabel(ids_.portLabel, window), kPortLabel, 1, 0);
    add(new QLineEdit(window), ids_.portEdit, 1, 1);
    add(new QPushButton("Use Default", window), ids_.useDefault, 1, 2);
    add(new QLabel("Server Timeouts", window), kTimeoutGroup, 2, 0, 4);
    add(new QLabel("Short", window), kShortLabel, 3, 0);
    add(vlm::ui::CreateSliderControl(window), kKVBTimeoutSlider, 3, 1, 2);
    add(new QLabel("Long", window), kLongLabel, 3, 3);
    add(new QLabel(window), kKVBTimeoutText, 4, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(5, 1);
}

BOOL CKVBMailAdvancedPage::OnInitDialog() {
    slider_.SubclassDlgItem(kKVBTimeoutSlider, this);
    // The range and position_ are set before the base class runs, so they are in place whenever
    // the exchange moves the slider. Division rounds down: a timeout of 45000 gives position 1,
    // and FollowSlider then makes it 30000.
    slider_.SetRange(kKVBTimeoutFirstStep, kKVBTimeoutLastStep);
    position_ = static_cast<int>(timeout / kKVBTimeoutStep);
    CKVBPropertyPage::OnInitDialog();
    // Showing the slider settles Timeout on its step.
    FollowSlider();
    // Connected after the first FollowSlider call, so the set-up does not depend on the signal. Qt
    // drops the connection when the context object goes, which ends the use of the captured page.
    if (auto* slider = qobject_cast<QSlider*>(GetDlgItem(kKVBTimeoutSlider)))
        QObject::connect(slider, &QSlider::valueChanged, ConnectionContext(), [this] { FollowSlider(); });
    return TRUE;
}

// Position 3 gives 90000 and the text "1 minute 30 seconds". The cast holds because CreateControls
// puts a QLabel under this id.
void CKVBMailAdvancedPage::FollowSlider() {
    position_ = slider_.GetPos();
    timeout = position_ * kKVBTimeoutStep;
    if (QWidget* text = GetDlgItem(kKVBTimeoutText))
        static_cast<QLabel*>(text)->setText(vlm::ui::ToQString(KVBTimeoutText(timeout)));
}

void CKVBMailAdvancedPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, ids_.portEdit, port);
    vlm::ui::DDX_Slider(dx, kKVBTimeoutSlider, position_);
    // Loading sends position_ to the slider and leaves timeout alone, so code that changes timeout
    // while the window is open must set position_ too.
    if (dx.Saving())
        timeout = position_ * kKVBTimeoutStep;
}

BOOL CKVBMailAdvancedPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (static_cast<int>(id) == ids_.useDefault && code == vlm::ui::CN_COMMAND) {
        // Saving first keeps a moved slider from being set back by the load below. The default
        // must be assigned after it, or the edit's old text would overwrite it.
        UpdateData(TRUE);
        port = ids_.defaultPort;
        UpdateData(FALSE);
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

void CKVBMailAdvancedPage::OnDestroy() {
    // The controls must be read before the base class tears the page down.
    UpdateData(TRUE);
    CKVBPropertyPage::OnDestroy();
}
