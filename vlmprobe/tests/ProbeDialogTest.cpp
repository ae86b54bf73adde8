// The dialog against a stand-in host published in this process on a socket of a temporary home, the
// dialog's calls and the host's events crossing that socket as they do between two processes.
#include "vlmprobe/ProbeDialog.h"
#include "platform/atl/ComClass.h"
#include "platform/com/VariantHolder.h"
#include "platform/remote/LocalServer.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/testing/UiDriving.h"
#include "platform/win32/Registry.h"
#include "vlmprobe/ProbeResources.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>

namespace probe_dialog_test {

namespace {

using vlm::Variant;

constexpr CLSID kStandInClass = MakeGuid("7E2D4C61-9A3B-4F5E-8C7D-1B2A3F4E5D60");

// Answers Rules (3), Subscribe (1, cookie 5 unless told to fail) and Unsubscribe (2); keeps the sink.
class StandInHost final : public vlm::ComClass<StandInHost, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // No name is ever resolved here, so a caller has to use the numeric dispatch ids that Invoke
    // switches on.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                   UINT*) override {
        // The same mutex guards the sink that Raise and the stalled-event test copy or move out,
        // so a subscription cannot change the pointer halfway through their reading it.
        std::lock_guard lock(mutex);
        switch (id) {
        case 3: {
            // The vector is sized from the rules and each element receives its own BSTR. With the
            // default rules that is element 0 "Orders" and element 1 "Invoices", the order in
            // which the first test expects the combo box to show them.
            SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(rules.size()));
            BSTR* elements = nullptr;
            SafeArrayAccessData(array, reinterpret_cast<void**>(&elements));
            for (std::size_t i = 0; i < rules.size(); ++i)
                elements[i] = SysAllocString(rules[i].c_str());
            SafeArrayUnaccessData(array);
            // From here the result owns the array and its strings, so this method must not destroy
            // them; whoever clears the VARIANT frees both.
            result->vt = VT_ARRAY | VT_BSTR;
            result->parray = array;
            return S_OK;
        }
        case 1:
            if (failSubscribe) {
                // The failure leaves before the sink is stored and before a cookie is returned.
                // The text travels in the EXCEPINFO, and by the COM rule the receiver frees this
                // BSTR, so a fresh one is allocated for each call.
                info->bstrDescription = SysAllocString(u"the rule is being edited");
                return DISP_E_EXCEPTION;
            }
            // DISPPARAMS holds the arguments last to first, so of the two arguments the sink,
            // passed first, is at index 1 and the rule at index 0. The ComPtr takes its own
            // reference, which lets the sink outlive this call until Unsubscribe resets it.
            sink = params->rgvarg[1].vt == VT_DISPATCH ? params->rgvarg[1].pdispVal : nullptr;
            // A null BSTR stands for an empty text, but a u16string cannot be built from a null
            // pointer, hence the test.
            subscribedRule = params->rgvarg[0].bstrVal ? params->rgvarg[0].bstrVal : u"";
            result->vt = VT_UI4;
            result->ulVal = 5;
            return S_OK;
        case 2:
            // Each cookie is appended rather than merely remembered, so a test can tell one
            // Unsubscribe from two.
            unsubscribed.push_back(params->rgvarg[0].ulVal);
            sink.Reset();
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

    std::mutex mutex;
    std::vector<std::u16string> rules{u"Orders", u"Invoices"};
    bool failSubscribe = false;
    ComPtr<IDispatch> sink;
    std::u16string subscribedRule;
    std::vector<ULONG> unsubscribed;
};

// Builds a variant holding a one-dimensional, zero-based array of BSTRs. A null entry stays a null
// BSTR instead of becoming an empty one, which lets a test send a missing value: Texts({u"6",
// nullptr}) has two elements, the second null.
Variant Texts(std::vector<const char16_t*> texts) {
    Variant array;
    SAFEARRAY* made = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
    BSTR* elements = nullptr;
    SafeArrayAccessData(made, reinterpret_cast<void**>(&elements));
    for (std::size_t i = 0; i < texts.size(); ++i)
        elements[i] = texts[i] ? SysAllocString(texts[i]) : nullptr;
    SafeArrayUnaccessData(made);
    array.Get()->vt = VT_ARRAY | VT_BSTR;
    array.Get()->parray = made;
    return array;
}

// Gives null when the control found is not a T, because qobject_cast checks the type. Tests that
// use the pointer at once therefore rely on both the id and the widget class being right.
template <class T> T* Control(QWidget& dialog, int id) {
    return qobject_cast<T*>(vlm::ui::FindControl(&dialog, id));
}

class ProbeDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The host object must exist before the server that publishes it, and the server must have
        // started before a test constructs a dialog, since the dialog asks for the rules while it
        // is being constructed. A failed ASSERT here keeps the test body from running.
        ASSERT_EQ(vlm::CreateObject(host), S_OK);
        ASSERT_EQ(vlm::remote::RegisterLocalServer(kStandInClass, "Velmora.Application", "stand-in", "test"),
                  ERROR_SUCCESS);
        server = std::make_unique<vlm::remote::LocalServer>(kStandInClass, host.Get(),
                                                            vlm::remote::LocalServer::Options{});
        // Start reports success as an empty text; anything else is the reason, which the failed
        // comparison prints.
        ASSERT_EQ(server->Start(), "");
    }

    // Raises OnData on the kept sink from another thread, as the host's script thread does, while this
    // thread runs the event loop that delivers it; the call's result.
    HRESULT Raise(LONG count, Variant names, Variant values) {
        // The copy holds its own reference, so the sink stays valid during the call even if an
        // Unsubscribe resets the host's pointer. The lock is released before the call, because the
        // call waits for the dialog and the dialog may itself call Invoke, which needs the mutex.
        ComPtr<IDispatch> sink;
        {
            std::lock_guard lock(host->mutex);
            sink = host->sink;
        }
        // Without a subscription the caller gets an error code that fails its check for S_OK, not
        // a call through a null pointer.
        if (!sink)
            return E_UNEXPECTED;
        // Capturing by reference is sound because this function does not return before the call
        // has ended and its result has been fetched.
        std::future<HRESULT> call = std::async(std::launch::async, [&] {
            // Again last to first: read from the end, the sink receives two null objects, then the
            // count, the names and the values.
            Variant arguments[5] = {values, names, Variant(int32_t{count}),
                                    Variant(static_cast<IDispatch*>(nullptr)),
                                    Variant(static_cast<IDispatch*>(nullptr))};
            VARIANT raw[5];
            // These are shallow copies: the strings and arrays still belong to the Variants in
            // arguments, which must outlive the call, and the raw ones must not be cleared as
            // well.
            for (int i = 0; i < 5; ++i)
                raw[i] = *arguments[i].Get();
            DISPPARAMS params{raw, nullptr, 5, 0};
            Variant result;
            return sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, result.Get(), nullptr, nullptr);
        });
        // Blocking on the future would stop this thread from delivering the event that the other
        // thread is waiting for. Waiting in slices of one millisecond alternates between checking
        // the call and processing events.
        while (call.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            QApplication::processEvents();
        return call.get();
    }

    // A cell without an item and a cell with an empty text both come out as "", so an expected ""
    // does not tell the two apart.
    static std::vector<std::string> Row(QTableWidget* list, int row) {
        std::vector<std::string> cells;
        for (int column = 0; column < list->columnCount(); ++column) {
            QTableWidgetItem* item = list->item(row, column);
            cells.push_back(item ? item->text().toStdString() : "");
        }
        return cells;
    }

    // Every column needs a header item, as horizontalHeaderItem returns null for a column that has
    // none.
    static std::vector<std::string> Headers(QTableWidget* list) {
        std::vector<std::string> headers;
        for (int column = 0; column < list->columnCount(); ++column)
            headers.push_back(list->horizontalHeaderItem(column)->text().toStdString());
        return headers;
    }

    // Publishes the stand-in anew with options.
    void Republish(vlm::remote::LocalServer::Options options) {
        // The new server is constructed before the assignment destroys the old one, so the old one
        // is stopped explicitly first; otherwise both would exist for the same class at once.
        server->Stop();
        server = std::make_unique<vlm::remote::LocalServer>(kStandInClass, host.Get(), std::move(options));
        // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test
        // goes on.
        ASSERT_EQ(server->Start(), "");
    }

    // Runs the event loop until done holds, for at most a bound that only a fault reaches.
    static void ProcessUntil(const std::function<bool()>& done) {
        // Reaching the deadline is not reported here, so the caller has to check its condition
        // again afterwards.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
    }

    // Members are destroyed in reverse order: the server goes before the host object it publishes,
    // and the temporary home goes last, after everything that uses it.
    vlm::testing::TempHome home;
    vlm::testing::MessageBoxRecorder boxes;
    ComPtr<StandInHost> host;
    std::unique_ptr<vlm::remote::LocalServer> server;
};

TEST_F(ProbeDialogTest, ListsTheRulesAndConnectsAndDisconnectsTheSelectedOne) {
    CvlmprobeDlg dialog;
    auto* rules = Control<QComboBox>(dialog, CvlmprobeDlg::IDC_RULES);
    auto* connect = Control<QPushButton>(dialog, CvlmprobeDlg::IDC_CONNECT);
    auto* disconnect = Control<QPushButton>(dialog, CvlmprobeDlg::IDC_DISCONNECT);
    ASSERT_TRUE(rules && connect && disconnect);
    ASSERT_EQ(rules->count(), 2);
    EXPECT_EQ(rules->currentText(), "Orders");
    EXPECT_TRUE(connect->isEnabled());
    EXPECT_FALSE(disconnect->isEnabled());

    // The second rule is chosen because the first is preselected: a dialog that ignored the
    // selection would subscribe "Orders" and be caught.
    rules->setCurrentIndex(1);
    connect->click();
    EXPECT_EQ(dialog.Cookie(), 5u);
    EXPECT_EQ(host->subscribedRule, u"Invoices");
    EXPECT_TRUE(host->sink);
    EXPECT_FALSE(connect->isEnabled());
    EXPECT_TRUE(disconnect->isEnabled());

    disconnect->click();
    // The braces make a vector with the single element 5, not five elements, so this checks both
    // the cookie and that it was sent exactly once.
    EXPECT_EQ(host->unsubscribed, std::vector<ULONG>{5});
    EXPECT_EQ(dialog.Cookie(), 0u);
    EXPECT_TRUE(connect->isEnabled());
    EXPECT_FALSE(disconnect->isEnabled());
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Exit has to unsubscribe by itself, and the inner scope then destroys the dialog, so that the
// second, identical check proves that the destructor does not send the same cookie again.
TEST_F(ProbeDialogTest, ClosingWhileConnectedUnsubscribesFirst) {
    {
        CvlmprobeDlg dialog;
        Control<QPushButton>(dialog, CvlmprobeDlg::IDC_CONNECT)->click();
        ASSERT_EQ(dialog.Cookie(), 5u);
        Control<QPushButton>(dialog, CvlmprobeDlg::IDC_EXIT)->click();
        EXPECT_EQ(host->unsubscribed, std::vector<ULONG>{5});
    }
    EXPECT_EQ(host->unsubscribed, std::vector<ULONG>{5}) << "once only";
}

TEST_F(ProbeDialogTest, EachEventAddsOneRowWithEachValueUnderItsNamesColumn) {
    CvlmprobeDlg dialog;
    Control<QPushButton>(dialog, CvlmprobeDlg::IDC_CONNECT)->click();
    auto* list = Control<QTableWidget>(dialog, CvlmprobeDlg::IDC_LIST);
    Control<QPushButton>(dialog, CvlmprobeDlg::IDC_ADJUST)->click(); // no columns yet: nothing to do
    // Shapes the connection cannot carry reach OnData only from within this process.
    enum Route { Host, Direct };
    struct Event {
        const char* what;
        LONG count;
        Variant names, values;
        // Events go through the host unless a row says otherwise; only the two malformed value
        // arrays are handed straight to the dialog.
        Route route = Host;
    };
    const Variant notAnArray(u"a");
    Variant square;
    // Each bound is an element count and a lower bound, so this is a one by one array of texts:
    // the element type is right and only the number of dimensions is wrong.
    SAFEARRAYBOUND bounds[2] = {{1, 0}, {1, 0}};
    square.Get()->vt = VT_ARRAY | VT_BSTR;
    square.Get()->parray = SafeArrayCreate(VT_BSTR, 2, bounds);
    // The variant claims an array of texts while the array itself was created for 32-bit integers.
    // Only a look at the array's own element type reveals that, and reading its elements as BSTR
    // pointers would be invalid.
    Variant numbers;
    numbers.Get()->vt = VT_ARRAY | VT_BSTR;
    numbers.Get()->parray = SafeArrayCreateVector(VT_I4, 0, 1);
    // Of these eight events five are readable and add a row. A count of 0 or -3 still adds one,
    // with empty cells, while a count of 9 is limited to what the arrays hold. The three with a
    // wrong shape add no row and show no box.
    const Event events[] = {
        {"a, b", 2, Texts({u"a", u"b"}), Texts({u"1", u"2"})},
        {"b, c", 2, Texts({u"b", u"c"}), Texts({u"3", u"4"})},
        {"count 0", 0, Texts({u"a"}), Texts({u"5"})},
        {"count beyond both arrays", 9, Texts({u"c", u"a", u"b"}), Texts({u"6", nullptr})},
        {"names not an array", 1, notAnArray, Texts({u"7"})},
        {"values two-dimensional", 1, Texts({u"a"}), square, Direct},
        {"values not texts", 1, Texts({u"a"}), numbers, Direct},
        {"negative count", -3, Texts({u"a"}), Texts({u"8"})},
    };
    // An event that the dialog cannot read still has to answer S_OK to the host, as "names not an
    // array" takes this route too. A direct call runs on this thread, so it needs no event loop.
    for (const Event& event : events)
        if (event.route == Host)
            ASSERT_EQ(Raise(event.count, event.names, event.values), S_OK) << event.what;
        else
            dialog.OnData(event.count, *event.names.Get(), *event.values.Get());

    // Columns appear in the order in which their names first arrive: a and b with the first event,
    // c with the second. Row 0 therefore has an empty cell under c, a column that did not exist
    // when the row was added.
    EXPECT_EQ(Headers(list), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(list->rowCount(), 5) << "one row per readable event";
    EXPECT_EQ(Row(list, 0), (std::vector<std::string>{"1", "2", ""}));
    EXPECT_EQ(Row(list, 1), (std::vector<std::string>{"", "3", "4"}))
        << "a later order keeps each name's column";
    EXPECT_EQ(Row(list, 2), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(Row(list, 3), (std::vector<std::string>{"", "", "6"}))
        << "two values: two cells, null as empty";
    EXPECT_EQ(Row(list, 4), (std::vector<std::string>{"", "", ""}));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ProbeDialogTest, AnAutomationErrorIsShownAndTheDialogGoesOn) {
    host->failSubscribe = true;
    CvlmprobeDlg dialog;
    auto* connect = Control<QPushButton>(dialog, CvlmprobeDlg::IDC_CONNECT);
    connect->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("the rule is being edited"), std::string::npos)
        << boxes.Boxes()[0].text;
    EXPECT_EQ(dialog.Cookie(), 0u);
    EXPECT_TRUE(connect->isEnabled());

    host->failSubscribe = false;
    connect->click();
    ASSERT_EQ(dialog.Cookie(), 5u);
    // The host goes while the dialog still holds cookie 5, and no events are processed before the
    // click, so it is the Unsubscribe call itself that meets the missing host.
    server->Stop();
    Control<QPushButton>(dialog, CvlmprobeDlg::IDC_DISCONNECT)->click();
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    // Whether the connection had noticed the end before the call decides which of the two it says.
    const std::string said = boxes.Boxes()[1].text;
    EXPECT_TRUE(said.find("not running") != std::string::npos || said.find("has ended") != std::string::npos)
        << said;
    EXPECT_EQ(dialog.Cookie(), 0u) << "a host that has gone holds no subscription";
    // After this failed Disconnect the Connect button is expected to be enabled, whereas the next
    // test, where the event loop brings the news of the end, expects it to be disabled.
    EXPECT_TRUE(connect->isEnabled());
}

TEST_F(ProbeDialogTest, AHostThatEndsWhileConnectedIsReportedAndTheDialogIsNoLongerConnected) {
    CvlmprobeDlg dialog;
    Control<QPushButton>(dialog, CvlmprobeDlg::IDC_CONNECT)->click();
    ASSERT_EQ(dialog.Cookie(), 5u);
    server->Stop();
    // Bounded by time, not by rounds: a round finds no event at all until the end reached the socket.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dialog.Cookie() != 0 && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    // If the loop above ran into its deadline, the cookie is still 5 and this check fails.
    EXPECT_EQ(dialog.Cookie(), 0u);
    EXPECT_FALSE(Control<QPushButton>(dialog, CvlmprobeDlg::IDC_DISCONNECT)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(dialog, CvlmprobeDlg::IDC_CONNECT)->isEnabled())
        << "no host to connect to";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("has ended"), std::string::npos);
}

TEST_F(ProbeDialogTest, AHostThatIsNotRunningLeavesTheListEmptyWithAClearMessage) {
    // Stopped before the dialog exists, so the failure happens during construction and the box is
    // there without any event having been processed.
    server->Stop();
    CvlmprobeDlg dialog;
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("The Velmora host is not running"), std::string::npos);
    EXPECT_FALSE(Control<QComboBox>(dialog, CvlmprobeDlg::IDC_RULES)->isEnabled());
    auto* connect = Control<QPushButton>(dialog, CvlmprobeDlg::IDC_CONNECT);
    EXPECT_FALSE(connect->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(dialog, CvlmprobeDlg::IDC_DISCONNECT)->isEnabled());
    // Clicking a disabled button does nothing in Qt, so the handler is called directly to check
    // that it copes without a host too.
    dialog.OnConnect();
    EXPECT_EQ(dialog.Cookie(), 0u);
}

// The host lets go of a sink that stalls an event, and this process's connection with it; the host still
// runs, so the dialog says the subscription was dropped and may connect again.
TEST_F(ProbeDialogTest, ASubscriptionTheHostDropsAfterAStalledEventMayBeMadeAgain) {
    vlm::remote::LocalServer::Options options;
    // A short limit, so that the event left waiting below times out after about 100 milliseconds
    // instead of holding the test up.
    options.callTimeout = std::chrono::milliseconds(100);
    Republish(std::move(options));
    CvlmprobeDlg dialog;
    auto* connect = Control<QPushButton>(dialog, CvlmprobeDlg::IDC_CONNECT);
    auto* disconnect = Control<QPushButton>(dialog, CvlmprobeDlg::IDC_DISCONNECT);
    connect->click();
    ASSERT_EQ(dialog.Cookie(), 5u);
    ComPtr<IDispatch> sink;
    {
        std::lock_guard lock(host->mutex);
        sink = std::move(host->sink);
    }
    ASSERT_TRUE(sink);
    // This thread runs no event loop meanwhile: the event waits for it, past the host's limit.
    const HRESULT stalled =
        std::async(std::launch::async, [&] {
            // One column "a" with the value "1", in the same reversed order as in Raise. Here the
            // future is fetched at once, which blocks this thread until the call gives up.
            Variant arguments[5] = {Texts({u"1"}), Texts({u"a"}), Variant(int32_t{1}),
                                    Variant(static_cast<IDispatch*>(nullptr)),
                                    Variant(static_cast<IDispatch*>(nullptr))};
            VARIANT raw[5];
            for (int i = 0; i < 5; ++i)
                raw[i] = *arguments[i].Get();
            DISPPARAMS params{raw, nullptr, 5, 0};
            Variant result;
            return sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, result.Get(), nullptr, nullptr);
        }).get();
    EXPECT_EQ(stalled, RPC_E_TIMEOUT);
    sink.Reset(); // as the host unsubscribes a sink that timed out
    // The dialog can learn of the dropped connection only once its thread processes events again.
    ProcessUntil([&] { return dialog.Cookie() == 0; });
    EXPECT_EQ(dialog.Cookie(), 0u);
    EXPECT_TRUE(connect->isEnabled());
    EXPECT_FALSE(disconnect->isEnabled());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("dropped the subscription"), std::string::npos)
        << boxes.Boxes()[0].text;

    // The server was never stopped, so connecting again must succeed, and without another message
    // box.
    connect->click();
    EXPECT_EQ(dialog.Cookie(), 5u);
    EXPECT_TRUE(disconnect->isEnabled());
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// The host serves only its own user from a folder of that user's: a program of another user is told so,
// not that the host is not running.
TEST_F(ProbeDialogTest, AHostThatRefusesThisUserIsToldApartFromOneThatIsNotRunning) {
    const std::string folder = vlm::VelmoraHome() + "/automation";
    std::string expected;
    // Permission bits do not keep root out, so the refusal has to be brought about in a different
    // way for each kind of user, each with its own expected wording.
    if (::geteuid() == 0) {
        // Root enters every folder: the host itself refuses it.
        vlm::remote::LocalServer::Options options;
        options.acceptUser = [](uid_t) { return false; };
        Republish(std::move(options));
        // The folder gets an owner other than the user running the test, and the message is
        // expected to name that owner's number.
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        expected = folder + " belongs to user 65534";
    } else {
        // With mode 0 an ordinary user cannot enter even a folder of their own. The mode is put
        // back once the dialog has gone.
        ASSERT_EQ(::chmod(folder.c_str(), 0), 0);
        expected = " cannot be entered (";
    }
    {
        CvlmprobeDlg dialog;
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        const std::string said = boxes.Boxes()[0].text;
        EXPECT_NE(said.find("The Velmora host refuses this user"), std::string::npos) << said;
        EXPECT_NE(said.find(expected), std::string::npos) << said;
        EXPECT_FALSE(Control<QComboBox>(dialog, CvlmprobeDlg::IDC_RULES)->isEnabled());
        EXPECT_FALSE(Control<QPushButton>(dialog, CvlmprobeDlg::IDC_CONNECT)->isEnabled());
    }
    ::chmod(folder.c_str(), 0700);
}

// The window's icon is icon 128; its system menu holds Close and the about box.
TEST_F(ProbeDialogTest, TheSystemMenuOpensTheAboutBoxAndCloses) {
    CvlmprobeDlg dialog;
    const QList<QSize> sizes = dialog.windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(32, 32)));

    std::vector<std::string> about;
    // The about box is modal and would hold the test until someone closed it, so the driver must
    // be in place before the menu opens. It notes the title and the labels, then presses OK.
    vlm::ui::testing::ScopedModalDriver user([&](QDialog& window) {
        about.push_back(window.windowTitle().toStdString());
        for (const QLabel* label : window.findChildren<QLabel*>())
            about.push_back(label->pixmap().isNull() ? label->text().toStdString() : "(icon)");
        EXPECT_TRUE(vlm::ui::testing::Click(&window, IDOK));
    });
    // The recorder's callback captures this text by reference, so assigning a new one later
    // changes what the next menu picks.
    std::string choice = "&About VLM MFC...";
    vlm::ui::testing::MenuRecorder menus(
        [&](const vlm::ui::PopupMenu& menu) { return vlm::ui::testing::CommandAt(menu, {choice}); });
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), dialog.mapToGlobal(QPoint(5, 5)));
    // sendEvent returns only when the event has been handled, so the menu and the about box it
    // opened are both over by the checks below.
    QApplication::sendEvent(&dialog, &click);
    ASSERT_EQ(menus.menus.size(), 1u);
    EXPECT_EQ(menus.menus[0], (std::vector<std::string>{"&Close", "-", "&About VLM MFC..."}));
    EXPECT_EQ(about, (std::vector<std::string>{"About Velmora MFC Example", "(icon)", "Velmora MFC Example",
                                               "Version 1.0"}));

    // Close ends the dialog as Exit does, the subscription first.
    Control<QPushButton>(dialog, CvlmprobeDlg::IDC_CONNECT)->click();
    ASSERT_EQ(dialog.Cookie(), 5u);
    choice = "&Close";
    dialog.ShowSystemMenu(QPoint(0, 0));
    EXPECT_EQ(menus.menus.size(), 2u);
    EXPECT_EQ(about.size(), 4u) << "the about box opened once";
    // Rejected is also the result of a dialog that has not ended yet, so it is the cookie in the
    // next check that shows Close at work.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(host->unsubscribed, std::vector<ULONG>{5});
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace

} // namespace probe_dialog_test
