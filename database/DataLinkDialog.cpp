/*
 * Edits the OLE DB initialization string of an ODBC connection, given either by data source name
 * or by driver and attributes. The constructor splits the text into members, DoDataExchange moves
 * them to and from the controls, and Built joins them into a new string. The password is plain in
 * the members and in what Built returns, so OnOK seals the string before it reaches initString,
 * where the caller picks it up. The connection test works on the built string and leaves
 * initString alone. KVBInstallDataLinkDialog registers the dialog as the presenter of data links.
 */
#include "database/DataLinkDialog.h"

#include "database/ConnectionPassword.h"
#include "database/DatabaseConnection.h"
#include "database/EffectiveConnection.h"
#include "database/OLEDBErrorText.h"
#include "platform/com/ClassRegistry.h"
#include "platform/oledb/DataLinks.h"
#include "platform/oledb/InitString.h"
#include "platform/oledb/Odbc.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cctype>

namespace data_link_dialog {

// Compares without regard to case. The loop stops at the end of the shorter text, so the last test
// is what keeps "Data" from matching "Data Source": both must end together.
bool SameKeyword(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

// Cuts blanks only, not tabs or line ends. A text of nothing but blanks has no first character to
// keep and gives an empty string.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A value of an initialization string: quoted when it holds a separator, a quote or outer blanks.
std::string InitValue(const std::string& value) {
    if (value.find_first_of(";\"'") == std::string::npos && Trimmed(value) == value)
        return value;
    // A quote inside the value is doubled so that it does not end the value: a"b becomes "a""b",
    // and a;b becomes "a;b".
    std::string quoted = "\"";
    for (const char c : value) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

// The attributes of an ODBC connection string, split at ";" outside braces.
std::vector<std::string> OdbcAttributes(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    // Braces are a simple on/off state, not a depth. DRIVER={a;b};SERVER=x gives the two parts
    // DRIVER={a;b} and SERVER=x, braces kept; Unbraced takes them off later.
    bool braced = false;
    for (const char c : text) {
        if (c == '{')
            braced = true;
        else if (c == '}')
            braced = false;
        if (c == ';' && !braced) {
            if (!Trimmed(current).empty())
                parts.push_back(Trimmed(current));
            current.clear();
        } else {
            current += c;
        }
    }
    // The last attribute needs no ";" after it, so what is left over is added here. Blank parts,
    // as from ";;", are dropped in both places.
    if (!Trimmed(current).empty())
        parts.push_back(Trimmed(current));
    return parts;
}

// Takes one outer pair of braces off, after trimming: " {My Driver} " gives My Driver. Blanks
// inside the braces stay. The size is tested first because front and back may not be called on an
// empty string.
std::string Unbraced(const std::string& value) {
    const std::string trimmed = Trimmed(value);
    return trimmed.size() >= 2 && trimmed.front() == '{' && trimmed.back() == '}'
               ? trimmed.substr(1, trimmed.size() - 2)
               : trimmed;
}

// Gives null when the control is missing or of another class, so callers test the result before
// use.
template <class Control> Control* Item(const vlm::ui::Dialog& dialog, int id) {
    return qobject_cast<Control*>(dialog.GetDlgItem(id));
}

} // namespace data_link_dialog

CKVBDataLinkDialog::CKVBDataLinkDialog(std::string text)
    : vlm::ui::Dialog("Data Link Properties"), initString(std::move(text)) {
    using namespace data_link_dialog;
    // The passwords are opened in a copy; initString keeps the text as it was given until OnOK
    // replaces it.
    std::string plain = initString;
    KVBOpenConnectionPasswords(plain);
    vlm::oledb::InitProperties properties;
    // A text that cannot be parsed leaves the fields at their defaults, so the dialog starts as
    // for a new connection.
    if (!vlm::oledb::ParseInitString(plain, properties))
        return;
    for (const auto& [keyword, value] : properties) {
        if (SameKeyword(keyword, "Data Source")) {
            dataSourceName_ = value;
            useDriver_ = FALSE;
        } else if (SameKeyword(keyword, "User ID")) {
            user_ = value;
        } else if (SameKeyword(keyword, "Password")) {
            password_ = value;
        } else if (SameKeyword(keyword, "Extended Properties")) {
            // Attributes that have a field of their own are taken out and the others are joined
            // again with ";". With no user known yet, DRIVER={My Driver};UID=joe;SERVER=x sets
            // driver_ to My Driver and user_ to joe, and leaves SERVER=x for the attributes field.
            std::string kept;
            for (const std::string& attribute : OdbcAttributes(value)) {
                const std::size_t equals = attribute.find('=');
                // An attribute without "=" is all name: equals is npos, so substr takes the whole
                // text and the setting is empty.
                const std::string name = Trimmed(attribute.substr(0, equals));
                const std::string setting = equals == std::string::npos ? "" : attribute.substr(equals + 1);
                if (SameKeyword(name, "DRIVER"))
                    driver_ = Unbraced(setting);
                else if (SameKeyword(name, "DSN"))
                    dataSourceName_ = Unbraced(setting);
                else if (SameKeyword(name, "UID") && user_.empty())
                    user_ = Unbraced(setting);
                else if (SameKeyword(name, "PWD") && password_.empty())
                    password_ = Unbraced(setting);
                else
                    kept += (kept.empty() ? "" : ";") + attribute;
            }
            attributes_ = kept;
        }
    }
    // A data source name given inside the ODBC string without a driver is that data source.
    if (driver_.empty() && !dataSourceName_.empty())
        useDriver_ = FALSE;
}

// The radio buttons share the parent window, which makes Qt treat them as one exclusive group:
// checking one unchecks the other. The ids set here are how the other methods find the controls,
// through GetDlgItem.
void CKVBDataLinkDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int column, int columnSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, column, 1, columnSpan);
    };
    add(new QRadioButton("Use data source name", window), IDC_KVB_DATA_LINK_USE_NAME, 0, 0, 2);
    auto* names = new QComboBox(window);
    // Editable, so that a name absent from the list can be typed, and so that a stored one can
    // still be shown.
    names->setEditable(true);
    add(names, IDC_KVB_DATA_LINK_NAME, 1, 1);
    add(new QRadioButton("Use driver", window), IDC_KVB_DATA_LINK_USE_DRIVER, 2, 0, 2);
    auto* drivers = new QComboBox(window);
    drivers->setEditable(true);
    add(drivers, IDC_KVB_DATA_LINK_DRIVER, 3, 1);
    layout->addWidget(new QLabel("Connection attributes (keyword=value;...):", window), 4, 1);
    add(new QLineEdit(window), IDC_KVB_DATA_LINK_ATTRIBUTES, 5, 1);
    layout->addWidget(new QLabel("User name:", window), 6, 0);
    add(new QLineEdit(window), IDC_KVB_DATA_LINK_USER, 6, 1);
    layout->addWidget(new QLabel("Password:", window), 7, 0);
    auto* password = new QLineEdit(window);
    password->setEchoMode(QLineEdit::Password);
    add(password, IDC_KVB_DATA_LINK_PASSWORD, 7, 1);
    add(new QPushButton("Test Connection", window), IDC_KVB_DATA_LINK_TEST, 8, 1);
    auto* buttons = new QWidget(window);
    auto* row = new QHBoxLayout(buttons);
    row->addStretch();
    auto* ok = new QPushButton("OK", buttons);
    ok->setDefault(true);
    vlm::ui::SetControlId(ok, IDOK);
    row->addWidget(ok);
    auto* cancel = new QPushButton("Cancel", buttons);
    vlm::ui::SetControlId(cancel, IDCANCEL);
    row->addWidget(cancel);
    layout->addWidget(buttons, 9, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    // Column 0 is a narrow indent that sets the fields below the radio button they belong to; the
    // labels of user and password widen it as needed.
    layout->setColumnMinimumWidth(0, 16);
    // Wide enough for a driver's path and a few attributes.
    window->setMinimumWidth(460);
}

// Fills both lists, picks a default driver and connects the radio buttons before the base class
// initializes the dialog.
BOOL CKVBDataLinkDialog::OnInitDialog() {
    using data_link_dialog::Item;
    std::vector<std::string> drivers, names;
    std::string problem;
    vlm::odbc::ListDriversAndDataSources(drivers, names, problem);
    if (auto* list = Item<QComboBox>(*this, IDC_KVB_DATA_LINK_NAME))
        for (const std::string& name : names)
            list->addItem(QString::fromStdString(name));
    if (auto* list = Item<QComboBox>(*this, IDC_KVB_DATA_LINK_DRIVER))
        for (const std::string& driver : drivers)
            list->addItem(QString::fromStdString(driver));
    // The first listed driver is proposed only when the string named neither a driver nor a data
    // source.
    if (driver_.empty() && !drivers.empty() && dataSourceName_.empty())
        driver_ = drivers.front();
    // A switch toggles both buttons, so ShowMode runs twice; it reads the current state and comes
    // to the same result.
    for (const int id : {IDC_KVB_DATA_LINK_USE_NAME, IDC_KVB_DATA_LINK_USE_DRIVER})
        if (auto* radio = Item<QRadioButton>(*this, id))
            QObject::connect(radio, &QRadioButton::toggled, radio, [this](bool) { ShowMode(); });
    const BOOL result = vlm::ui::Dialog::OnInitDialog();
    // Qt signals toggled only when a button's state changes, so the starting state of the fields
    // is set by a direct call.
    ShowMode();
    return result;
}

void CKVBDataLinkDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    using data_link_dialog::Item;
    auto* byDriver = Item<QRadioButton>(*this, IDC_KVB_DATA_LINK_USE_DRIVER);
    auto* byName = Item<QRadioButton>(*this, IDC_KVB_DATA_LINK_USE_NAME);
    // Saving looks at the driver button alone: if it is unchecked or missing, the data source name
    // is used.
    if (dx.Saving())
        useDriver_ = byDriver && byDriver->isChecked() ? TRUE : FALSE;
    else if (byDriver && byName)
        (useDriver_ ? byDriver : byName)->setChecked(true);
    // The members are held by pointer, so one loop serves both directions. Both texts are saved
    // whichever mode is chosen; Built picks the one that counts.
    for (const auto& [id, text] :
         {std::pair{IDC_KVB_DATA_LINK_NAME, &dataSourceName_}, {IDC_KVB_DATA_LINK_DRIVER, &driver_}})
        if (auto* combo = Item<QComboBox>(*this, id)) {
            if (dx.Saving())
                *text = combo->currentText().toStdString();
            else
                combo->setCurrentText(QString::fromStdString(*text));
        }
    vlm::ui::DDX_Text(dx, IDC_KVB_DATA_LINK_ATTRIBUTES, attributes_);
    vlm::ui::DDX_Text(dx, IDC_KVB_DATA_LINK_USER, user_);
    vlm::ui::DDX_Text(dx, IDC_KVB_DATA_LINK_PASSWORD, password_);
}

// Fields of the mode not chosen are disabled but keep their text, so switching back loses nothing.
// User name and password serve both modes and stay enabled.
void CKVBDataLinkDialog::ShowMode() {
    using data_link_dialog::Item;
    auto* byDriver = Item<QRadioButton>(*this, IDC_KVB_DATA_LINK_USE_DRIVER);
    const bool driver = byDriver && byDriver->isChecked();
    if (QWidget* names = GetDlgItem(IDC_KVB_DATA_LINK_NAME))
        names->setEnabled(!driver);
    for (const int id : {IDC_KVB_DATA_LINK_DRIVER, IDC_KVB_DATA_LINK_ATTRIBUTES})
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(driver);
}

// Joins the members into a string with the password in plain text. Driver My Driver with
// attributes SERVER=x and user joe gives Provider=MSDASQL;Extended Properties="DRIVER={My
// Driver};SERVER=x";User ID=joe.
std::string CKVBDataLinkDialog::Built() const {
    using data_link_dialog::InitValue;
    std::string text = "Provider=MSDASQL";
    if (useDriver_) {
        // Braces keep a ";" in the driver's name from ending the attribute; the constructor
        // removes them when the string is edited again.
        const bool brace = driver_.find_first_of(" ;") != std::string::npos;
        std::string odbc = "DRIVER=" + (brace ? "{" + driver_ + "}" : driver_);
        if (!data_link_dialog::Trimmed(attributes_).empty())
            odbc += ";" + data_link_dialog::Trimmed(attributes_);
        // The ODBC string is one quoted value inside the outer string, so its own quotes are
        // doubled. It is quoted in any case, since it may hold ";" between attributes.
        std::string quoted;
        for (const char c : odbc) {
            quoted += c;
            if (c == '"')
                quoted += '"';
        }
        text += ";Extended Properties=\"" + quoted + "\"";
    } else {
        text += ";Data Source=" + InitValue(dataSourceName_);
    }
    // User and password are written as properties of their own, outside the ODBC string, and left
    // out when empty.
    if (!user_.empty())
        text += ";User ID=" + InitValue(user_);
    if (!password_.empty())
        text += ";Password=" + InitValue(password_);
    return text;
}

// Tries the values now on the screen. They are saved to the members first, but initString does not
// change, so cancelling after a test still leaves the caller's text alone.
void CKVBDataLinkDialog::TestConnection() {
    UpdateData(TRUE);
    std::string effective;
    // The lookup answers an empty text whatever name it is asked for: no run's values exist while
    // the dialog is open.
    const std::string problem = KVBEffectiveConnectionString(
        Built(), [](const std::string&) { return std::string(); }, effective);
    // Starts as a failure, so that a problem with the string itself skips the connection and ends
    // in the error message below.
    HRESULT hr = E_FAIL;
    if (problem.empty()) {
        // Each later step runs only if the one before it succeeded, so hr holds the first failure.
        // GetDataSource only creates the data source object; Initialize is what connects. The
        // pointers release their objects at the end of this block, before a message is shown.
        ComPtr<IDataInitialize> service;
        hr = CoCreateInstance(CLSID_MSDAINITIALIZE, nullptr, CLSCTX_INPROC_SERVER, IDataInitialize::iid,
                              reinterpret_cast<void**>(service.ReleaseAndGetAddressOf()));
        ComPtr<IUnknown> source;
        if (SUCCEEDED(hr))
            hr = service->GetDataSource(nullptr, CLSCTX_INPROC_SERVER, vlm::AnsiToWide(effective).c_str(),
                                        IDBInitialize::iid, source.ReleaseAndGetAddressOf());
        ComPtr<IDBInitialize> initialize;
        if (SUCCEEDED(hr))
            hr = QueryInterfaceTo(source.Get(), initialize);
        if (SUCCEEDED(hr))
            hr = initialize->Initialize();
    }
    if (SUCCEEDED(hr)) {
        MessageBoxA(nullptr, "Test connection succeeded.", "Data Link", MB_OK | MB_ICONINFORMATION);
        return;
    }
    // A problem found in the string is shown as it is; otherwise the text comes from the OLE DB
    // error.
    std::string text = "Test connection failed.\n";
    if (!problem.empty())
        text += problem + "\n";
    else
        KVBOLEDBErrorText(text);
    MessageBoxA(nullptr, text.c_str(), "Data Link Error", MB_OK | MB_ICONERROR);
}

// Handles the test button here and reports it as done; other commands go on to the base class.
BOOL CKVBDataLinkDialog::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_DATA_LINK_TEST) {
        TestConnection();
        return TRUE;
    }
    return vlm::ui::Dialog::OnCmdMsg(id, code, state);
}

// The fields are read again, since they may have changed after a test. Sealing comes before the
// assignment, so the plain string stays in the local variable.
void CKVBDataLinkDialog::OnOK() {
    UpdateData(TRUE);
    std::string built = Built();
    KVBSealConnectionPasswords(built);
    initString = built;
    EndDialog(IDOK);
}

void KVBInstallDataLinkDialog() {
    // A presenter already set is kept, which also makes a second call do nothing.
    if (vlm::oledb::HasDataLinkPresenter())
        return;
    // The text is both input and result. It is replaced only after OK; a cancelled dialog leaves
    // it as it was and returns DB_E_CANCELED, a failure code the caller can tell from success.
    vlm::oledb::SetDataLinkPresenter([](std::string& text) -> HRESULT {
        CKVBDataLinkDialog dialog(text);
        if (dialog.DoModal() != IDOK)
            return DB_E_CANCELED;
        text = dialog.initString;
        return S_OK;
    });
}
