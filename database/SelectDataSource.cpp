/*
 * Keeps a combo box, two parallel vectors and the page's connection string in step. Row i of the
 * list is names_[i] with strings_[i], and the two rows after the last source are commands. Attach
 * connects the list and calls Fill, which loads the vectors from the rule array and picks a row;
 * later changes reach OnSelChange, which copies the row into connection_ and selectedName or opens
 * a dialog. quiet_ is set while the code itself changes the list, so that such changes are not
 * handled as the user's. previous_ is the row to return to when a command row is picked.
 */
#include "database/SelectDataSource.h"

#include "database/DataLinkDialog.h"
#include "database/DataSourceDialogs.h"
#include "database/OLEDBErrorText.h"
#include "database/RootPathText.h"
#include "framework/layers/DatasourceSupport.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Memory.h"
#include "platform/oledb/OleDb.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

#include <QComboBox>

#include <algorithm>

namespace select_data_source {
constexpr const char* kAddNew = "< Add New Data Source... >";
constexpr const char* kManager = "< Data Sources Manager... >";
} // namespace select_data_source

// Asks the rule anew on each call. The result of get_RuleArray is not tested here, so callers test
// the pointer, which is null without a rule.
ComPtr<IKVBRuleArray> CKVBSelectDataSource::Rules() const {
    ComPtr<IKVBRuleArray> rules;
    if (rule)
        rule->get_RuleArray(rules.ReleaseAndGetAddressOf());
    return rules;
}

void CKVBSelectDataSource::Store(IKVBDatasourceSupport* component) const {
    const vlm::Bstr name(vlm::AnsiToWide(selectedName));
    const vlm::Bstr connection(vlm::AnsiToWide(KVBStoredRootPath(connection_)));
    if (const ComPtr<IKVBRuleArray> rules = Rules()) {
        rules->UpdateDataSource(component, name.Get(), connection.Get());
    } else {
        component->put_DataSourceName(name.Get());
        component->put_DataSourceString(connection.Get());
    }
}

void CKVBSelectDataSource::Attach() {
    auto* list = qobject_cast<QComboBox*>(page_.GetDlgItem(IDC_KVB_DATA_SOURCE_CHOICE));
    if (!list)
        return;
    // This QObject is the context of the connection: destroying it, with this object or by a
    // second Attach, ends the connection and with it the use of the captured this.
    connections_ = std::make_unique<QObject>();
    QObject::connect(list, &QComboBox::currentIndexChanged, connections_.get(), [this](int) {
        if (!quiet_)
            OnSelChange();
    });
    Fill();
}

void CKVBSelectDataSource::Select(int index) {
    selected_ = index;
    if (auto* list = qobject_cast<QComboBox*>(page_.GetDlgItem(IDC_KVB_DATA_SOURCE_CHOICE))) {
        // setCurrentIndex emits currentIndexChanged before it returns; without quiet_ a move made
        // here would run OnSelChange again from within itself.
        quiet_ = true;
        list->setCurrentIndex(index);
        quiet_ = false;
    }
}

void CKVBSelectDataSource::Fill() {
    auto* list = qobject_cast<QComboBox*>(page_.GetDlgItem(IDC_KVB_DATA_SOURCE_CHOICE));
    strings_.clear();
    names_.clear();
    int matched = -1;
    const ComPtr<IKVBRuleArray> rules = Rules();
    LONG count = 0;
    if (rules && SUCCEEDED(rules->get_DatasourcesCount(&count)))
        for (LONG i = 0; i < count; ++i) {
            vlm::Bstr name, text;
            rules->get_DatasourceName(i, name.ReleaseAndGetAddressOf());
            rules->get_Datasource(i, text.ReleaseAndGetAddressOf());
            // A null name or string becomes an empty one, so that both vectors grow together and
            // index i stays the rule array's index i.
            names_.push_back(name.Get() ? vlm::WideToAnsi(name.Get()) : std::string());
            strings_.push_back(text.Get() ? vlm::WideToAnsi(text.Get()) : std::string());
            // The name decides first, and the first of equal names wins. connection_ is then left
            // alone, so the text the page already holds is kept.
            if (matched < 0 && names_.back() == selectedName)
                matched = static_cast<int>(i);
        }
    if (list) {
        // Adding the first item to an empty combo box makes it current and emits a change, which
        // must not reach OnSelChange.
        quiet_ = true;
        list->clear();
        for (const std::string& name : names_)
            list->addItem(QString::fromStdString(name));
        list->addItem(select_data_source::kAddNew);
        list->addItem(select_data_source::kManager);
        quiet_ = false;
    }
    // Without a match by name, the first source with the same connection string is taken,
    // otherwise source 0, and both fields follow it. With no source at all the fields stay as they
    // are.
    if (matched < 0) {
        matched = 0;
        for (std::size_t i = 0; i < strings_.size(); ++i)
            if (strings_[i] == connection_) {
                matched = static_cast<int>(i);
                break;
            }
        if (!names_.empty()) {
            connection_ = strings_[static_cast<std::size_t>(matched)];
            selectedName = names_[static_cast<std::size_t>(matched)];
        }
    }
    previous_ = matched;
    Select(matched);
}

void CKVBSelectDataSource::OnSelChange() {
    page_.UpdateData(TRUE);
    auto* list = qobject_cast<QComboBox*>(page_.GetDlgItem(IDC_KVB_DATA_SOURCE_CHOICE));
    selected_ = list ? list->currentIndex() : 0;
    // With 3 sources, rows 0 to 2 are sources, row 3 adds one and row 4 opens the manager; -1, no
    // row at all, fits neither case.
    const int listed = static_cast<int>(names_.size());
    if (selected_ >= 0 && selected_ < listed) {
        connection_ = strings_[static_cast<std::size_t>(selected_)];
        selectedName = names_[static_cast<std::size_t>(selected_)];
        previous_ = selected_;
    } else if (selected_ == listed || selected_ == listed + 1) {
        const bool addNew = selected_ == listed;
        // A command is not a choice: the last source and its row come back first, so the dialog
        // opens over a listed source and cancelling it needs no undoing.
        if (previous_ >= 0 && previous_ < listed) {
            connection_ = strings_[static_cast<std::size_t>(previous_)];
            selectedName = names_[static_cast<std::size_t>(previous_)];
        }
        Select(previous_);
        if (addNew) {
            AddNew();
        } else {
            CKVBDatasourcesManager manager(names_, Rules().Get());
            manager.DoModal();
            Fill();
        }
    }
    connection_ = KVBShownRootPath(connection_);
    page_.UpdateData(FALSE);
    if (afterSelChange)
        afterSelChange();
}

void CKVBSelectDataSource::AddNew() {
    CKVBNewDatasource dialog(names_);
    if (dialog.DoModal() != IDOK || dialog.name.empty())
        return;
    const auto listed = std::find(names_.begin(), names_.end(), dialog.name);
    if (listed != names_.end()) {
        const auto index = static_cast<std::size_t>(listed - names_.begin());
        connection_ = strings_[index];
        selectedName = names_[index];
        previous_ = static_cast<int>(index);
        Select(previous_);
    } else {
        // A copyFrom outside the list, such as -1, copies source 0; with no sources the new string
        // is empty. The conditional makes a separate string, so growing strings_ cannot disturb
        // what is being copied.
        const std::size_t copied =
            dialog.copyFrom >= 0 && static_cast<std::size_t>(dialog.copyFrom) < strings_.size()
                ? static_cast<std::size_t>(dialog.copyFrom)
                : 0;
        strings_.push_back(strings_.empty() ? std::string() : strings_[copied]);
        names_.push_back(dialog.name);
        connection_ = strings_.back();
        selectedName = dialog.name;
        previous_ = static_cast<int>(names_.size()) - 1;
        if (auto* list = qobject_cast<QComboBox*>(page_.GetDlgItem(IDC_KVB_DATA_SOURCE_CHOICE))) {
            quiet_ = true;
            // Goes in where the add command stands and pushes both commands down: with 3 sources
            // the new one gets row 3 and the commands rows 4 and 5.
            list->insertItem(previous_, QString::fromStdString(dialog.name));
            quiet_ = false;
        }
        Select(previous_);
    }
    page_.UpdateData(FALSE);
    EditProperties(connection_);
}

bool CKVBSelectDataSource::EditProperties(std::string& text) {
    KVBInstallDataLinkDialog();
    ComPtr<IDataInitialize> initialize;
    if (FAILED(CoCreateInstance(CLSID_DataLinks, nullptr, CLSCTX_ALL, IDataInitialize::iid,
                                reinterpret_cast<void**>(initialize.ReleaseAndGetAddressOf())))) {
        ShowOLEDBError();
        return false;
    }
    ComPtr<IUnknown> source;
    if (FAILED(initialize->GetDataSource(nullptr, CLSCTX_INPROC_SERVER, KVBBstrText(text).Get(), IID_IUnknown,
                                         source.ReleaseAndGetAddressOf()))) {
        // A string the data-link object cannot read is reported, but a second source is tried so
        // that the sheet can still open; only another failure gives up.
        ShowOLEDBError();
        if (FAILED(initialize->GetDataSource(nullptr, CLSCTX_INPROC_SERVER, u"", IID_IUnknown,
                                             source.ReleaseAndGetAddressOf()))) {
            ShowOLEDBError();
            return false;
        }
    }
    ComPtr<IDBPromptInitialize> prompt;
    if (FAILED(CoCreateInstance(CLSID_DataLinks, nullptr, CLSCTX_ALL, IDBPromptInitialize::iid,
                                reinterpret_cast<void**>(prompt.ReleaseAndGetAddressOf())))) {
        ShowOLEDBError();
        return false;
    }
    IUnknown* prompted = source.Get();
    const HRESULT asked = prompt->PromptDataSource(nullptr, nullptr, DBPROMPTOPTIONS_PROPERTYSHEET, 0,
                                                   nullptr, nullptr, IID_IUnknown, &prompted);
    // Cancelling is a failure code too, so it is tested before FAILED to end without an error box;
    // text is still untouched.
    if (asked == DB_E_CANCELED)
        return false;
    if (FAILED(asked)) {
        ShowOLEDBError();
        return false;
    }
    LPOLESTR built = nullptr;
    if (FAILED(initialize->GetInitializationString(source.Get(), true, &built))) {
        ShowOLEDBError();
        return false;
    }
    text = vlm::WideToAnsi(built);
    CoTaskMemFree(built);
    return true;
}

void CKVBSelectDataSource::ShowOLEDBError() {
    std::string text;
    KVBOLEDBErrorText(text);
    MessageBoxA(nullptr, text.c_str(), "OLEDB Error", MB_OK | MB_ICONERROR);
}
