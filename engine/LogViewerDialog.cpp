/*
 * Builds a dialog around a plain-text edit with OK and Cancel in a column at its right. The
 * controls are created with their ids, then the window is sized and the edit gets its font when
 * the dialog opens. Layout places the controls at that point and again on each resize. The text
 * travels between the public member and the edit through DoDataExchange.
 */
#include "engine/LogViewerDialog.h"

#include "platform/ui/ControlId.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>

namespace {
constexpr int kFontHeight = 18;
constexpr int kMargin = 6;

// Keeps the view where it is when the edit takes the focus: the selection goes, the text stays put.
class KeepViewOnFocus final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* edit = qobject_cast<QTextEdit*>(watched);
        if (edit && event->type() == QEvent::FocusIn) {
            // Setting the cursor may scroll the edit to it, so the scroll position is read before
            // and put back last.
            const int top = edit->verticalScrollBar()->value();
            QTextCursor cursor = edit->textCursor();
            cursor.clearSelection();
            edit->setTextCursor(cursor);
            edit->verticalScrollBar()->setValue(top);
        }
        // The event is only observed: false lets the edit handle the focus change as usual.
        return false;
    }
};

// Courier New where installed. For a missing family fontconfig may answer one it does not mark
// fixed-pitch (Noto Sans Mono, its first choice for "monospace" where installed): then the desktop's fixed
// font, else the first fixed-pitch family.
QFont LogFont() {
    QFont font("Courier New");
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(kFontHeight);
    font.setWeight(QFont::Normal);
    // QFontInfo describes the font the system really chose, not the one asked for, so a substitute
    // is judged by its own pitch.
    if (QFontInfo(font).fixedPitch())
        return font;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(kFontHeight);
    fixed.setWeight(QFont::Normal);
    if (QFontInfo(fixed).fixedPitch())
        return fixed;
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family)) {
            // Only the family changes; size and weight stay as set above. Without any fixed-pitch
            // family the first choice is returned after the loop.
            font.setFamily(family);
            return font;
        }
    }
    return font;
}
} // namespace

CKVBLogViewerDialog::CKVBLogViewerDialog() : Dialog("Debug Message") {}

void CKVBLogViewerDialog::CreateControls(QWidget* window) {
    auto* edit = new QTextEdit(window);
    vlm::ui::SetControlId(edit, IDC_KVB_LOG_TEXT);
    edit->setAcceptRichText(false);
    edit->setLineWrapMode(QTextEdit::NoWrap);
    // The edit is the filter's parent and deletes it.
    edit->installEventFilter(new KeepViewOnFocus(edit));
    auto* ok = new QPushButton("OK", window);
    vlm::ui::SetControlId(ok, IDOK);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", window);
    vlm::ui::SetControlId(cancel, IDCANCEL);
}

BOOL CKVBLogViewerDialog::OnInitDialog() {
    QWidget* window = GetWidget();
    if (const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // A work area of 1920 by 1080 gives margins of 240 and 180, so the window measures 1440 by
        // 720.
        window->setGeometry(
            area.adjusted(area.width() / 8, area.height() / 6, -area.width() / 8, -area.height() / 6));
    }
    if (QWidget* edit = GetDlgItem(IDC_KVB_LOG_TEXT))
        edit->setFont(LogFont());
    Layout();
    return Dialog::OnInitDialog();
}

void CKVBLogViewerDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_LOG_TEXT, text);
}

bool CKVBLogViewerDialog::OnEvent(QEvent* event) {
    if (event->type() == QEvent::Resize)
        Layout();
    return false;
}

void CKVBLogViewerDialog::Layout() {
    QWidget* window = GetWidget();
    QWidget* ok = GetDlgItem(IDOK);
    QWidget* cancel = GetDlgItem(IDCANCEL);
    QWidget* edit = GetDlgItem(IDC_KVB_LOG_TEXT);
    // Nothing is placed until all the controls exist, so a resize that comes earlier does no harm.
    if (!window || !ok || !cancel || !edit)
        return;
    const QSize client = window->size();
    const QSize button = ok->sizeHint();
    ok->setGeometry(client.width() - kMargin - button.width(), kMargin, button.width(), button.height());
    cancel->setGeometry(client.width() - kMargin - button.width(), button.height() + 2 * kMargin,
                        button.width(), button.height());
    // With a client width of 800 and a button width of 80 the edit is 704 wide and the buttons
    // start at 714, which leaves a gap of 10. The lower bound keeps a very narrow window from
    // giving a negative width.
    edit->setGeometry(0, 1, std::max(0, client.width() - button.width() - 16), client.height());
}
