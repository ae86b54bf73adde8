/*
 * Runs three modal dialogs over a rule set's data sources. The manager lists the names it was
 * given and passes each rename, removal and replacement to the rule set at once, so closing it
 * undoes nothing. Its Replace command opens a second dialog that reads the names afresh from the
 * rule set and, once confirmed, ends in the same code as Remove. The new-data-source dialog only
 * collects a name and an index for its caller. Controls get ids in CreateControls and are found
 * again by them.
 */
#include "database/DataSourceDialogs.h"

#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/HtmlHelp.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>

namespace data_source_dialogs {

// Answers null when the id has no control or the control is of another class, so callers test the
// result before use.
template <class Control> Control* Item(const vlm::ui::Dialog& dialog, int id) {
    return qobject_cast<Control*>(dialog.GetDlgItem(id));
}

void AddButtons(QGridLayout* layout, QWidget* window, int row) {
    auto* ok = new QPushButton("OK", window);
    ok->setDefault(true);
    vlm::ui::SetControlId(ok, IDOK);
    auto* cancel = new QPushButton("Cancel", window);
    vlm::ui::SetControlId(cancel, IDCANCEL);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, row, 0);
}

QComboBox* DropDownList(QWidget* window) {
    auto* list = new QComboBox(window);
    vlm::ui::SetControlId(list, IDC_KVB_DATA_SOURCE_LIST);
    return list;
}

} // namespace data_source_dialogs

std::vector<std::string> KVBDataSourceNames(IKVBRuleArray* rules) {
    std::vector<std::string> names;
    LONG count = 0;
    if (!rules || FAILED(rules->get_DatasourcesCount(&count)))
        return names;
    for (LONG i = 0; i < count; ++i) {
        vlm::Bstr name;
        rules->get_DatasourceName(i, name.ReleaseAndGetAddressOf());
        // A null name still takes its place as an empty string, so that position i here stays
        // position i in the rule set.
        names.push_back(name.Get() ? vlm::WideToAnsi(name.Get()) : std::string());
    }
    return names;
}

void CKVBNewDatasource::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    layout->addWidget(new QLabel("New Data Source Name:", window), 0, 0);
    auto* name = new QLineEdit(window);
    vlm::ui::SetControlId(name, IDC_KVB_DATA_SOURCE_NEW_NAME);
    layout->addWidget(name, 1, 0);
    layout->addWidget(new QLabel("Copy Properties from", window), 2, 0);
    layout->addWidget(data_source_dialogs::DropDownList(window), 3, 0);
    data_source_dialogs::AddButtons(layout, window, 4);
}

BOOL CKVBNewDatasource::OnInitDialog() {
    // The names go in unsorted and before the base class runs, so that copyFrom has entries to
    // select and a position in the list equals an index into names_.
    if (auto* list = data_source_dialogs::Item<QComboBox>(*this, IDC_KVB_DATA_SOURCE_LIST)) {
        for (const std::string& name : names_)
            list->addItem(QString::fromStdString(name));
        list->setEnabled(!names_.empty());
    }
    return vlm::ui::Dialog::OnInitDialog();
}

void CKVBNewDatasource::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_DATA_SOURCE_NEW_NAME, name);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_DATA_SOURCE_LIST, copyFrom);
}

void CKVBDatasourcesManager::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    auto* list = new QListWidget(window);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // With the view's own triggers off, a label is edited only through the Rename command, which
    // sets editing_ first.
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vlm::ui::SetControlId(list, IDC_KVB_DATA_SOURCES);
    layout->addWidget(list, 0, 0, 6, 1);
    int row = 0;
    for (const auto& [id, text] : {std::pair{IDC_KVB_DATA_SOURCE_REMOVE, "Remove"},
                                   {IDC_KVB_DATA_SOURCE_RENAME, "Rename"},
                                   {IDC_KVB_DATA_SOURCE_REPLACE, "Replace..."}}) {
        auto* button = new QPushButton(text, window);
        vlm::ui::SetControlId(button, id);
        layout->addWidget(button, row++, 1);
    }
    layout->setRowStretch(3, 1);
    auto* help = new QPushButton("Help", window);
    vlm::ui::SetControlId(help, IDC_KVB_DATA_SOURCE_HELP);
    layout->addWidget(help, 4, 1);
    auto* close = new QPushButton("Close", window);
    close->setDefault(true);
    vlm::ui::SetControlId(close, IDCANCEL);
    layout->addWidget(close, 5, 1);
}

BOOL CKVBDatasourcesManager::OnInitDialog() {
    vlm::ui::Dialog::OnInitDialog();
    auto* list = data_source_dialogs::Item<QListWidget>(*this, IDC_KVB_DATA_SOURCES);
    if (!list)
        return TRUE;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(names_[i]), list);
        // The index into names_ travels with the item, since rows shift on removal while names_
        // keeps its size. With A, B, C and A removed, B sits in row 0 but still carries 1.
        item->setData(Qt::UserRole, static_cast<int>(i));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
    // Connected after the list is filled and its first row selected, so the setup itself triggers
    // neither handler; the buttons therefore need the explicit UpdateButtons call below.
    QObject::connect(list, &QListWidget::currentRowChanged, list, [this](int) { UpdateButtons(); });
    QObject::connect(list, &QListWidget::itemChanged, list, [this, list](QListWidgetItem* item) {
        if (editing_)
            RenameEdited(list->row(item), item->text().toStdString());
    });
    list->setFocus();
    UpdateButtons();
    return FALSE;
}

// Remove and Replace need a second data source, so with one entry only Rename stays enabled. This
// is what preserves the last data source, as Remove itself checks only for a current row.
void CKVBDatasourcesManager::UpdateButtons() {
    auto* list = data_source_dialogs::Item<QListWidget>(*this, IDC_KVB_DATA_SOURCES);
    const bool selected = list && list->currentRow() >= 0;
    const bool several = list && list->count() >= 2;
    for (const auto& [id, enabled] : {std::pair{IDC_KVB_DATA_SOURCE_REPLACE, selected && several},
                                      {IDC_KVB_DATA_SOURCE_REMOVE, selected && several},
                                      {IDC_KVB_DATA_SOURCE_RENAME, selected}})
        if (QWidget* button = GetDlgItem(id))
            button->setEnabled(enabled);
}

BOOL CKVBDatasourcesManager::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND) {
        auto* list = data_source_dialogs::Item<QListWidget>(*this, IDC_KVB_DATA_SOURCES);
        switch (id) {
        case IDC_KVB_DATA_SOURCE_REMOVE:
            Remove(true);
            return TRUE;
        case IDC_KVB_DATA_SOURCE_RENAME:
            if (list && list->currentItem()) {
                // The flag must be up before the edit can end: editItem only opens the in-place
                // editor, and the new text arrives later through itemChanged and RenameEdited.
                editing_ = true;
                list->editItem(list->currentItem());
            }
            return TRUE;
        case IDC_KVB_DATA_SOURCE_REPLACE:
            Replace();
            return TRUE;
        case IDC_KVB_DATA_SOURCE_HELP:
            // The viewer opens the topic itself; it has no contents pane to show first.
            vlm::ui::HtmlHelpA(
                nullptr, (std::filesystem::current_path() / "vlm.chm::/html/DatabaseManager.htm").c_str(),
                vlm::ui::HH_DISPLAY_TOPIC, 0);
            return TRUE;
        default:
            break;
        }
    }
    return vlm::ui::Dialog::OnCmdMsg(id, code, state);
}

// Runs when the item already shows the new text. names_ still holds the old name, which is what a
// refusal puts back and what the rule set needs to find the data source.
void CKVBDatasourcesManager::RenameEdited(int row, const std::string& text) {
    editing_ = false;
    auto* list = data_source_dialogs::Item<QListWidget>(*this, IDC_KVB_DATA_SOURCES);
    QListWidgetItem* item = list ? list->item(row) : nullptr;
    if (!item)
        return;
    const std::size_t index = static_cast<std::size_t>(item->data(Qt::UserRole).toInt());
    // Keeps the list's signals quiet until return, because putting the old text back with setText
    // would itself raise itemChanged.
    const QSignalBlocker quiet(list);
    if (text.find_first_not_of(" \t") == std::string::npos) {
        MessageBoxA(nullptr, "A Data Source needs a name. Please type one.", GetCaption().c_str(),
                    MB_OK | MB_ICONERROR);
        item->setText(QString::fromStdString(names_[index]));
        return;
    }
    // The comparison is exact, so "Sales" and "sales" count as different names. The edited row is
    // skipped, or it would match itself.
    for (int other = 0; other < list->count(); ++other)
        if (other != row && list->item(other)->text().toStdString() == text) {
            MessageBoxA(nullptr, "That Data Source name is already used. Please try a different name.",
                        GetCaption().c_str(), MB_OK | MB_ICONERROR);
            item->setText(QString::fromStdString(names_[index]));
            return;
        }
    if (rules_)
        rules_->RenameDataSource(KVBBstrText(names_[index]).Get(), KVBBstrText(text).Get());
    names_[index] = text;
}

// Asks when the button was pressed; Replace passes false because its own dialog has already asked.
void CKVBDatasourcesManager::Remove(bool ask) {
    auto* list = data_source_dialogs::Item<QListWidget>(*this, IDC_KVB_DATA_SOURCES);
    const int row = list ? list->currentRow() : -1;
    if (row < 0)
        return;
    const std::string name = list->item(row)->text().toStdString();
    if (ask && MessageBoxA(nullptr, ("Are you sure you want to delete " + name).c_str(),
                           "Data Sources Manager", MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return;
    if (rules_)
        rules_->RemoveDataSource(KVBBstrText(name).Get());
    // takeItem hands the item over to the caller, who has to delete it.
    delete list->takeItem(row);
    // The selection stays at the same position or moves to the new last row: after row 2 of three
    // is removed, min(2, 1) selects row 1.
    if (list->count() > 0)
        list->setCurrentRow(std::min(row, list->count() - 1));
    // Needed even when the row number is unchanged, since the count also decides which buttons are
    // enabled.
    UpdateButtons();
}

void CKVBDatasourcesManager::Replace() {
    auto* list = data_source_dialogs::Item<QListWidget>(*this, IDC_KVB_DATA_SOURCES);
    if (!list || !list->currentItem())
        return;
    const std::string name = list->currentItem()->text().toStdString();
    CKVBDatasourceReplaceDialog replace(name, rules_.Get());
    if (replace.DoModal() != IDOK)
        return;
    // The rule set gets the replacement while the old name still exists; only then does
    // Remove(false) delete it from the rule set and the list. Remove acts on the current row,
    // which must still be the one name was read from.
    if (rules_)
        rules_->ReplaceDataSource(KVBBstrText(name).Get(), KVBBstrText(replace.chosen).Get());
    Remove(false);
}

void CKVBDatasourceReplaceDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    layout->addWidget(new QLabel("Replace Selected Data Source with:", window), 0, 0);
    layout->addWidget(data_source_dialogs::DropDownList(window), 1, 0);
    data_source_dialogs::AddButtons(layout, window, 2);
}

BOOL CKVBDatasourceReplaceDialog::OnInitDialog() {
    if (auto* list = data_source_dialogs::Item<QComboBox>(*this, IDC_KVB_DATA_SOURCE_LIST)) {
        for (const std::string& name : KVBDataSourceNames(rules_.Get()))
            if (name != replaced_)
                list->addItem(QString::fromStdString(name));
        list->setCurrentIndex(list->count() > 0 ? 0 : -1);
    }
    return vlm::ui::Dialog::OnInitDialog();
}

// chosen is set before the question, so it counts for the caller only when DoModal answers IDOK.
// On No the dialog stays open and another choice can be made.
void CKVBDatasourceReplaceDialog::OnOK() {
    auto* list = data_source_dialogs::Item<QComboBox>(*this, IDC_KVB_DATA_SOURCE_LIST);
    chosen = list ? list->currentText().toStdString() : std::string();
    const std::string question = "After replacing, " + replaced_ +
                                 " will be deleted.\nAre you sure you want to replace " + replaced_ +
                                 " with " + chosen + "?";
    if (MessageBoxA(nullptr, question.c_str(), "Data Source Manager", MB_YESNO | MB_ICONINFORMATION) == IDYES)
        EndDialog(IDOK);
}
