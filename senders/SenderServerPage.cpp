/*
 * Edits the HELO domain, server, port and timeout of a sender. The timeout exists in two forms,
 * the stored milliseconds and the slider's position in whole steps; the position is worked out
 * from the timeout when the page opens, and from then on the slider leads. FollowSlider keeps the
 * timeout and the text under the slider in step with it. The other fields pass directly between
 * controls and members in DoDataExchange, with the port checked on the way.
 */
#include "senders/SenderServerPage.h"

#include "platform/ui/ControlId.h"
#include "platform/ui/Text.h"
#include "senders/SenderPortField.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>

#include <algorithm>

namespace sender_server_page {
constexpr LONG kDefaultPort = 25;
constexpr int kSecondsPerMinute = 60;
} // namespace sender_server_page

// Whole minutes leave out the seconds: 45 gives "45 seconds", 120 gives "2 minutes" and 90 gives
// "1 minute 30 seconds".
std::string KVBSenderTimeoutText(int seconds) {
    using sender_server_page::kSecondsPerMinute;
    if (seconds < kSecondsPerMinute)
        return std::to_string(seconds) + " seconds";
    const int minutes = seconds / kSecondsPerMinute;
    const int rest = seconds % kSecondsPerMinute;
    std::string text = std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    if (rest != 0)
        text += " " + std::to_string(rest) + " seconds";
    return text;
}

CKVBSenderServerPage::CKVBSenderServerPage(const KVBSenderServerPageKind& kind)
    : CKVBVariablePage("Server"), kind_(kind) {}

// The entries point at this page's members, so loading and saving work on them directly; the empty
// entry ends the map.
const KVBPropertyMapEntry* CKVBSenderServerPage::GetPropertyMap() {
    map_ = {{{"Helo", VT_BSTR, 0, &helo},
             {"Server", VT_BSTR, 0, &server},
             {"Port", VT_I4, 0, &port},
             {"Timeout", VT_I4, 0, &timeout},
             {}}};
    return map_.data();
}

// Each control gives two entries, its id and a help id with the top bit, the dialog in the upper
// half and the control in the lower. The closing 0 gives the pair of zeros that ends the list.
const DWORD* CKVBSenderServerPage::GetHelpIdMap() {
    std::size_t at = 0;
    for (const int control :
         {IDC_KVB_SENDER_HELO, IDC_KVB_SENDER_SERVER, IDC_KVB_SENDER_PORT, IDC_KVB_SENDER_DEFAULT_PORT,
          IDC_KVB_SENDER_TIMEOUT, IDC_KVB_SENDER_TIMEOUT_TEXT, 0}) {
        helpIds_[at++] = static_cast<DWORD>(control);
        helpIds_[at++] = control == 0 ? 0
                                      : 0x80000000u | (static_cast<DWORD>(kind_.dialog) << 16) |
                                            static_cast<DWORD>(control);
    }
    return helpIds_.data();
}

void CKVBSenderServerPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // Id 0 marks a plain label that is never looked up later, so it gets no control id.
    const auto add = [](QGridLayout* grid, QWidget* control, int id, int row, int col, int colSpan = 1) {
        if (id != 0)
            vlm::ui::SetControlId(control, id);
        grid->addWidget(control, row, col, 1, colSpan);
    };
    add(layout, new QLabel("Domain for \"HELO\":", window), 0, 0, 0);
    add(layout, new QTextEdit(window), IDC_KVB_SENDER_HELO, 0, 1, 2);
    add(layout, new QLabel("Server:", window), 0, 1, 0);
    add(layout, new QTextEdit(window), IDC_KVB_SENDER_SERVER, 1, 1, 2);
    add(layout, new QLabel("Port:", window), 0, 2, 0);
    auto* portEdit = new QLineEdit(window);
    // Wide enough for ten digits in the field's font, more than the five of the highest port; this
    // limits the width only, not what can be typed.
    portEdit->setMaximumWidth(portEdit->fontMetrics().horizontalAdvance("0000000000"));
    add(layout, portEdit, IDC_KVB_SENDER_PORT, 2, 1);
    add(layout, new QPushButton("Use Default", window), IDC_KVB_SENDER_DEFAULT_PORT, 2, 2);

    auto* group = new QGroupBox("Timeouts", window);
    layout->addWidget(group, 3, 0, 1, 3);
    auto* timeouts = new QGridLayout(group);
    add(timeouts, new QLabel("Short", group), 0, 0, 0);
    add(timeouts, vlm::ui::CreateSliderControl(group), IDC_KVB_SENDER_TIMEOUT, 0, 1);
    add(timeouts, new QLabel("Long", group), 0, 0, 2);
    auto* text = new QLabel(group);
    text->setAlignment(Qt::AlignCenter);
    // The label starts empty; FollowSlider finds it by this id and writes the text.
    add(timeouts, text, IDC_KVB_SENDER_TIMEOUT_TEXT, 1, 0, 3);
    timeouts->setColumnStretch(1, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(4, 1);
}

BOOL CKVBSenderServerPage::OnInitDialog() {
    heloEdit_.SubclassDlgItem(IDC_KVB_SENDER_HELO, this);
    serverEdit_.SubclassDlgItem(IDC_KVB_SENDER_SERVER, this);
    slider_.SubclassDlgItem(IDC_KVB_SENDER_TIMEOUT, this);
    slider_.SetTicFreq(1);
    // The range is set before a position is given to the slider, so that the position is judged
    // against the right limits.
    slider_.SetRange(kKVBSenderTimeoutFirstStep, kKVBSenderTimeoutLastStep);
    // The division rounds down to a whole step, and the clamp moves a timeout outside the slider's
    // range to the nearer end. Clamping as LONG first makes the cast to int harmless for large
    // stored values.
    position_ = static_cast<int>(std::clamp<LONG>(timeout / kKVBSenderTimeoutStep, kKVBSenderTimeoutFirstStep,
                                                  kKVBSenderTimeoutLastStep));
    CKVBVariablePage::OnInitDialog();
    // Called once by hand so that the text is right from the start, as the signal is connected
    // only afterwards.
    FollowSlider();
    // The context object ends the connection when it is destroyed, so the lambda's pointer to the
    // page is not used beyond that.
    if (auto* slider = qobject_cast<QSlider*>(GetDlgItem(IDC_KVB_SENDER_TIMEOUT)))
        QObject::connect(slider, &QSlider::valueChanged, ConnectionContext(), [this] { FollowSlider(); });
    return TRUE;
}

// Reads the position back from the slider and derives the timeout from it, so a stored value
// between two steps is replaced by the step below as soon as the page opens. The text wants
// seconds, hence the division by 1000.
void CKVBSenderServerPage::FollowSlider() {
    position_ = slider_.GetPos();
    timeout = position_ * kKVBSenderTimeoutStep;
    if (auto* text = qobject_cast<QLabel*>(GetDlgItem(IDC_KVB_SENDER_TIMEOUT_TEXT)))
        text->setText(vlm::ui::ToQString(KVBSenderTimeoutText(static_cast<int>(timeout / 1000))));
}

void CKVBSenderServerPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_SENDER_HELO, helo);
    vlm::ui::DDX_Text(dx, IDC_KVB_SENDER_SERVER, server);
    // The lowest port allowed comes from the page's kind; a refused number fails the exchange and
    // leaves port as it was.
    KVBExchangePort(dx, IDC_KVB_SENDER_PORT, port, kind_.lowestPort);
    vlm::ui::DDX_Slider(dx, IDC_KVB_SENDER_TIMEOUT, position_);
    // Only saving derives the timeout, since on loading the position itself came from it.
    if (dx.Saving())
        timeout = position_ * kKVBSenderTimeoutStep;
}

// The button changes only the text of the field; port takes the number at the next saving
// exchange, where it is checked like a typed one. Other commands go to the base class.
BOOL CKVBSenderServerPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_SENDER_DEFAULT_PORT) {
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_KVB_SENDER_PORT)))
            edit->setText(QString::number(sender_server_page::kDefaultPort));
        return TRUE;
    }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}
