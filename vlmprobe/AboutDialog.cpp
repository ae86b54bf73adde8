/*
 * Builds the about box as one row: icon, texts and button side by side. The window is the Qt
 * parent of the widgets, so Qt deletes them with it.
 */
#include "vlmprobe/AboutDialog.h"

#include "platform/ui/ControlId.h"
#include "vlmprobe/ProbeResources.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg() : Dialog("About Velmora MFC Example") {}

void CAboutDlg::CreateControls(QWidget* window) {
    auto* layout = new QHBoxLayout(window);
    auto* icon = new QLabel(window);
    icon->setPixmap(ProbeIcon().pixmap(32, 32));
    icon->setFixedSize(32, 32);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(new QLabel(QStringLiteral("Velmora MFC Example"), window));
    texts->addWidget(new QLabel(QStringLiteral("Version 1.0"), window));
    // Stretch 1 hands the spare width to the texts; icon and button keep theirs.
    layout->addLayout(texts, 1);
    auto* ok = new QPushButton(QStringLiteral("OK"), window);
    vlm::ui::SetControlId(ok, IDOK);
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignTop);
}
