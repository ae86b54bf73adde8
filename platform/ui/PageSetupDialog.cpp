#include "platform/ui/PageSetupDialog.h"

#include "platform/print/PageSetup.h"
#include "platform/ui/Application.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Modal.h"
#include "platform/ui/Text.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace vlm::ui {
namespace {

// The dialog shows texts of a line; longer values are shown cut.
constexpr DWORD kPageSetupDialogValueBytes = 1024;

struct PageSetupField {
    const char* name;
    const char* label;
    int id;
};

constexpr PageSetupField kMarginFields[] = {
    {"margin_top", "Top:", IDC_PAGE_SETUP_TOP},
    {"margin_bottom", "Bottom:", IDC_PAGE_SETUP_BOTTOM},
    {"margin_left", "Left:", IDC_PAGE_SETUP_LEFT},
    {"margin_right", "Right:", IDC_PAGE_SETUP_RIGHT},
};

std::string PageSetupDialogText(HKEY key, const char* name, const char* otherwise) {
    char data[kPageSetupDialogValueBytes];
    DWORD size = sizeof data - 1;
    DWORD type = REG_NONE;
    if (!key ||
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return otherwise;
    data[size] = '\0';
    return data;
}

void PageSetupDialogWrite(HKEY key, const char* name, const std::string& text) {
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
}

template <class Control> Control* PageSetupControl(QDialog& dialog, int id) {
    return qobject_cast<Control*>(FindControl(&dialog, id));
}

} // namespace

int RunPageSetupDialog(QWidget* owner) {
    if (!EnsureApplication())
        return IDCANCEL;
    HKEY key = nullptr;
    RegOpenKeyExA(HKEY_CURRENT_USER, vlm::print::kPageSetupKey, 0, KEY_READ, &key);
    const vlm::print::PageSetup defaults;

    QDialog dialog(owner ? owner : QApplication::activeWindow());
    dialog.setWindowTitle("Page Setup");
    auto* layout = new QGridLayout(&dialog);
    auto* margins = new QGroupBox("Margins (inches)", &dialog);
    auto* marginGrid = new QGridLayout(margins);
    int row = 0;
    for (const PageSetupField& field : kMarginFields) {
        marginGrid->addWidget(new QLabel(field.label, margins), row / 2, (row % 2) * 2);
        auto* edit = new QLineEdit(ToQString(PageSetupDialogText(key, field.name, "0.75000")), margins);
        SetControlId(edit, field.id);
        marginGrid->addWidget(edit, row / 2, (row % 2) * 2 + 1);
        ++row;
    }
    layout->addWidget(margins, 0, 0, 1, 2);
    auto* headers = new QGroupBox("Headers and Footers", &dialog);
    auto* headerGrid = new QGridLayout(headers);
    const auto text = [&](const char* label, const char* name, const std::string& fallback, int id, int at) {
        headerGrid->addWidget(new QLabel(label, headers), at, 0);
        auto* edit = new QLineEdit(ToQString(PageSetupDialogText(key, name, fallback.c_str())), headers);
        SetControlId(edit, id);
        headerGrid->addWidget(edit, at, 1);
    };
    text("Header:", "header", defaults.header, IDC_PAGE_SETUP_HEADER, 0);
    text("Footer:", "footer", defaults.footer, IDC_PAGE_SETUP_FOOTER, 1);
    layout->addWidget(headers, 1, 0, 1, 2);
    const auto check = [&](const char* label, const char* name, bool fallback, int id, int at) {
        auto* box = new QCheckBox(label, &dialog);
        const std::string value = PageSetupDialogText(key, name, fallback ? "yes" : "no");
        box->setChecked(strcasecmp(value.c_str(), "yes") == 0);
        SetControlId(box, id);
        layout->addWidget(box, at, 0, 1, 2);
    };
    check("Print Background Colors and Images", "Print_Background", defaults.printBackground,
          IDC_PAGE_SETUP_BACKGROUND, 2);
    // The browser shrinks too-wide pages unless told not to.
    check("Enable Shrink-to-Fit", "Shrink_To_Fit", true, IDC_PAGE_SETUP_SHRINK, 3);
    if (key)
        RegCloseKey(key);
    auto* ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    SetControlId(ok, IDOK);
    auto* cancel = new QPushButton("Cancel", &dialog);
    SetControlId(cancel, IDCANCEL);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    layout->addWidget(ok, 4, 0);
    layout->addWidget(cancel, 4, 1);

    if (RunModal(dialog) != QDialog::Accepted)
        return IDCANCEL;
    HKEY written = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, vlm::print::kPageSetupKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                        &written, nullptr) != ERROR_SUCCESS)
        return IDOK;
    for (const PageSetupField& field : kMarginFields) {
        const std::string typed =
            FromQString(PageSetupControl<QLineEdit>(dialog, field.id)->text().trimmed());
        char* end = nullptr;
        const double inches = std::strtod(typed.c_str(), &end);
        if (typed.empty() || *end != '\0' || !(inches >= 0.0 && inches <= vlm::print::kMaxPageMarginInches))
            continue;
        char value[32];
        std::snprintf(value, sizeof value, "%.5f", inches);
        PageSetupDialogWrite(written, field.name, value);
    }
    PageSetupDialogWrite(written, "header",
                         FromQString(PageSetupControl<QLineEdit>(dialog, IDC_PAGE_SETUP_HEADER)->text()));
    PageSetupDialogWrite(written, "footer",
                         FromQString(PageSetupControl<QLineEdit>(dialog, IDC_PAGE_SETUP_FOOTER)->text()));
    PageSetupDialogWrite(written, "Print_Background",
                         PageSetupControl<QCheckBox>(dialog, IDC_PAGE_SETUP_BACKGROUND)->isChecked() ? "yes"
                                                                                                     : "no");
    PageSetupDialogWrite(written, "Shrink_To_Fit",
                         PageSetupControl<QCheckBox>(dialog, IDC_PAGE_SETUP_SHRINK)->isChecked() ? "yes"
                                                                                                 : "no");
    RegCloseKey(written);
    return IDOK;
}

} // namespace vlm::ui
