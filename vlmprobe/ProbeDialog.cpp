/*
 * Subscribes a sink to one of the host's rules and turns the events it receives into table rows.
 * The constructor builds the widgets first, then sets up the callbacks and the sink, and last asks
 * the host for its rules. cookie_ is the record of being subscribed: OnConnect sets it,
 * OnDisconnect and OnHostGone clear it, and 0 means not connected. Host events and the news of a
 * closed connection are queued to the Qt event loop, so they touch the widgets on the
 * application's thread.
 */
#include "vlmprobe/ProbeDialog.h"

#include "platform/remote/LocalServer.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Menu.h"
#include "platform/win32/MessageBox.h"
#include "vlmprobe/AboutDialog.h"
#include "vlmprobe/HostApplication.h"
#include "vlmprobe/ProbeResources.h"
#include "vlmprobe/TextArray.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The system command that closes the window.
constexpr UINT kCloseCommand = 0xF060;

// Hands over the length, so a text with a null character inside is not cut there.
QString ProbeText(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Push buttons in a QDialog are auto-default, so Enter could click one of them; with that off,
// Enter does not connect or exit.
QPushButton* ProbeButton(const char* text, int id, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setAutoDefault(false);
    vlm::ui::SetControlId(button, id);
    return button;
}

} // namespace

// The host may still hold the sink after Forget: dialog_ is then null, and the event is answered
// with S_OK and dropped.
HRESULT CvlmprobeSink::OnData(IDispatch*, IDispatch*, LONG count, VARIANT names, VARIANT values, LONG*) {
    if (dialog_)
        dialog_->OnData(count, names, values);
    return S_OK;
}

CvlmprobeDlg::CvlmprobeDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Example how to use VLM automation from MFC applications"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Select Rule:"), this));
    rules_ = new QComboBox(this);
    vlm::ui::SetControlId(rules_, IDC_RULES);
    top->addWidget(rules_, 1);
    connect_ = ProbeButton("Connect", IDC_CONNECT, this);
    disconnect_ = ProbeButton("Disconnect", IDC_DISCONNECT, this);
    top->addWidget(connect_);
    top->addWidget(disconnect_);
    layout->addLayout(top);
    list_ = new QTableWidget(0, 0, this);
    vlm::ui::SetControlId(list_, IDC_LIST);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With sorting on, setItem could move a row while OnData is still filling it, and its later
    // values would land in another row.
    list_->setSortingEnabled(false);
    list_->verticalHeader()->hide();
    layout->addWidget(list_, 1);
    auto* bottom = new QHBoxLayout;
    adjust_ = ProbeButton("Adjust Columns Width", IDC_ADJUST, this);
    QPushButton* exit = ProbeButton("Exit", IDC_EXIT, this);
    bottom->addWidget(adjust_);
    bottom->addStretch(1);
    bottom->addWidget(exit);
    layout->addLayout(bottom);
    resize(560, 360);
    setWindowIcon(ProbeIcon());
    setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(this, &QWidget::customContextMenuRequested, this,
                     [this](const QPoint& at) { ShowSystemMenu(mapToGlobal(at)); });
    QObject::connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this), &QShortcut::activated, this,
                     [this] { ShowSystemMenu(mapToGlobal(QPoint(0, 0))); });

    QObject::connect(connect_, &QPushButton::clicked, this, [this] { OnConnect(); });
    QObject::connect(disconnect_, &QPushButton::clicked, this, [this] { OnDisconnect(); });
    QObject::connect(adjust_, &QPushButton::clicked, this, [this] { OnAdjustColumns(); });
    QObject::connect(exit, &QPushButton::clicked, this, &QDialog::reject);

    vlm::probe::RunHostCallbacksOnApplicationThread();
    // Queuing to the application object makes OnHostGone run from the event loop, not inside the
    // code that noticed the closing.
    vlm::remote::SetClientClosedHandler([dialog = QPointer<CvlmprobeDlg>(this)] {
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [dialog] {
                    // The dialog may be destroyed between queuing and running; the QPointer is
                    // null by then.
                    if (dialog)
                        dialog->OnHostGone();
                },
                Qt::QueuedConnection);
    });
    vlm::CreateObject(sink_, this);
    OnInitDialog();
}

// Unsubscribes first, with the sink still attached, then removes the handler, and last cuts the
// sink's pointer to this object, because the host may keep the sink longer. After done has run,
// cookie_ is 0 and OnDisconnect does nothing here.
CvlmprobeDlg::~CvlmprobeDlg() {
    OnDisconnect();
    vlm::remote::SetClientClosedHandler(nullptr);
    if (sink_)
        sink_->Forget();
}

// The list is filled here only. After an error, or a result that is not a text array, it stays
// empty, and the list and Connect are disabled.
void CvlmprobeDlg::OnInitDialog() {
    vlm::probe::HostOutcome rules = vlm::probe::CallHostApplication(vlm::probe::kDispidRules);
    if (!rules.error.empty())
        ShowError(rules.error);
    else if (auto names = vlm::probe::TextArrayElements(*rules.result.Get()))
        for (const std::u16string& name : *names)
            rules_->addItem(ProbeText(name));
    disconnect_->setEnabled(false);
    if (rules_->count() > 0) {
        rules_->setCurrentIndex(0);
    } else {
        rules_->setEnabled(false);
        connect_->setEnabled(false);
    }
}

void CvlmprobeDlg::OnConnect() {
    if (!sink_)
        return;
    const std::u16string rule = rules_->currentText().toStdU16String();
    vlm::probe::HostOutcome subscribed = vlm::probe::CallHostApplication(
        vlm::probe::kDispidSubscribe,
        {vlm::Variant(static_cast<IDispatch*>(sink_.Get())), vlm::Variant(rule)});
    if (!subscribed.error.empty())
        return ShowError(subscribed.error);
    // Since 0 stands for not connected, a result of 0, or one that does not convert to VT_UI4,
    // leaves cookie_ and the buttons as they were.
    if (FAILED(subscribed.result.ChangeType(VT_UI4)) || subscribed.result->ulVal == 0)
        return;
    cookie_ = subscribed.result->ulVal;
    connect_->setEnabled(false);
    disconnect_->setEnabled(true);
}

// done and the destructor both call this; the second call finds cookie_ 0 and returns, so one
// subscription is ended once.
void CvlmprobeDlg::OnDisconnect() {
    if (cookie_ == 0)
        return;
    vlm::Variant cookie;
    cookie.Get()->vt = VT_UI4;
    cookie.Get()->ulVal = cookie_;
    // The subscription ends here whatever the host answers: a host that has gone holds none.
    cookie_ = 0;
    connect_->setEnabled(rules_->count() > 0);
    disconnect_->setEnabled(false);
    // With cookie_ already cleared, OnHostGone stays quiet if the connection closes as a result of
    // this call.
    vlm::probe::HostOutcome ended = vlm::probe::CallHostApplication(vlm::probe::kDispidUnsubscribe, {cookie});
    if (!ended.error.empty())
        ShowError(ended.error);
}

void CvlmprobeDlg::OnHostGone() {
    // A connection let go because nothing of it was used any more is no news.
    if (cookie_ == 0 || vlm::probe::HostConnected())
        return;
    // No Unsubscribe is sent, unlike in OnDisconnect: the subscription went with the connection.
    cookie_ = 0;
    disconnect_->setEnabled(false);
    // The host lets go of a sink that did not answer an event in time, and the connection with it.
    if (vlm::probe::HostRuns()) {
        connect_->setEnabled(rules_->count() > 0);
        ShowError("The Velmora host dropped the subscription (an event was not answered in time); it still "
                  "runs: Connect subscribes again.");
        return;
    }
    connect_->setEnabled(false);
    ShowError("The Velmora host has ended; the subscription ended with it.");
}

void CvlmprobeDlg::ShowSystemMenu(QPoint screenPoint) {
    vlm::ui::PopupMenu menu;
    menu.AppendMenu(vlm::ui::MF_STRING, kCloseCommand, "&Close");
    menu.AppendMenu(vlm::ui::MF_SEPARATOR);
    menu.AppendMenu(vlm::ui::MF_STRING, IDM_ABOUTBOX, kAboutBoxText);
    // TPM_RETURNCMD makes the call return the chosen id; 0 means the menu was left without a
    // choice.
    if (const UINT id = vlm::ui::TrackPopupMenu(menu, vlm::ui::TPM_RETURNCMD, screenPoint, nullptr, this))
        OnSysCommand(id);
}

void CvlmprobeDlg::OnSysCommand(UINT id) {
    // The low four bits are ignored, as is usual for Windows system commands: 0xF063 & 0xFFF0
    // gives 0xF060, which is Close.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
    } else if ((id & 0xFFF0) == kCloseCommand) {
        reject();
    }
}

// Fits the columns present now; one that ColumnFor adds later starts at kColumnWidth again.
void CvlmprobeDlg::OnAdjustColumns() {
    for (int column = 0; column < list_->columnCount(); ++column)
        list_->resizeColumnToContents(column);
}

void CvlmprobeDlg::OnData(LONG count, const VARIANT& names, const VARIANT& values) {
    const auto nameTexts = vlm::probe::TextArrayElements(names);
    const auto valueTexts = vlm::probe::TextArrayElements(values);
    if (!nameTexts || !valueTexts)
        return;
    // The smallest of the three sizes wins, and a negative count becomes 0: with count 3, two
    // names and five values, two pairs are read.
    const std::size_t read =
        std::min({static_cast<std::size_t>(std::max<LONG>(count, 0)), nameTexts->size(), valueTexts->size()});
    // The row is added before any value is placed, so an event with count 0 still adds an empty
    // one. If a name occurs twice in one event, setItem replaces the earlier cell and the last
    // value stays.
    const int row = AddRow();
    for (std::size_t i = 0; i < read; ++i)
        list_->setItem(row, ColumnFor((*nameTexts)[i]), new QTableWidgetItem(ProbeText((*valueTexts)[i])));
}

// Columns are appended at the end and not removed, so the indexes kept in columns_ stay valid: the
// first name gets 0, the next new one 1. Names are compared exactly, including case.
int CvlmprobeDlg::ColumnFor(const std::u16string& name) {
    if (auto found = columns_.find(name); found != columns_.end())
        return found->second;
    const int column = list_->columnCount();
    list_->insertColumn(column);
    auto* header = new QTableWidgetItem(ProbeText(name));
    header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list_->setHorizontalHeaderItem(column, header);
    list_->setColumnWidth(column, kColumnWidth);
    columns_[name] = column;
    return column;
}

int CvlmprobeDlg::AddRow() {
    const int row = list_->rowCount();
    list_->insertRow(row);
    return row;
}

// QDialog::reject calls this virtual method, so Exit, Escape and the system menu's Close all
// unsubscribe here before the dialog ends.
void CvlmprobeDlg::done(int result) {
    OnDisconnect();
    QDialog::done(result);
}

// The box can run an event loop of its own. OnDisconnect and OnHostGone set cookie_ and the
// buttons before calling this, so events handled meanwhile find a settled state.
void CvlmprobeDlg::ShowError(const std::string& text) {
    MessageBoxA(nullptr, text.c_str(), "vlmprobe", MB_OK | MB_ICONERROR);
}
