// End to end: `velmora broker` runs a rule whose Data Sender sends each message's order number and
// sender, Python's poplib retrieves the messages, and the dialog, subscribed to that rule through the
// broker's automation socket, shows one row per message. The broker starts over a socket file that a
// crashed broker left, and a second client killed in the middle of an event holds nothing up.
#include "host/automation/ApplicationInterface.h"
#include "host/tests/peer/BrokerPeer.h"
#include "platform/com/Guid.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "platform/ui/ControlId.h"
#include "vlmprobe/ProbeDialog.h"

#include "host/tests/VelmoraRun.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

namespace probe_broker_test {

namespace {

using vlm::testing::BrokerPeer;
using vlm::testing::PeerRun;

const char* const kLineParser = "{6B2C6A7D-3C26-4B5B-8157-0D3D5554C891}";
const char* const kDataSender = "{ABD99CF8-F1C9-4A76-A768-1A6AEC5C8CF2}";

// Writes the descriptor block that the parsers and the Data Sender carry. Texts go between the
// quotes as they stand, without escaping. custom is placed right before the closing brace, so it
// has to be whole lines ending in CRLF.
std::string ProbeDescriptor(const std::string& title, const std::string& name, LONG category, LONG flags,
                            const std::string& text, const std::string& custom = "") {
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + title +
           "'\r\nScriptName='" + name + "'\r\nCategory=" + std::to_string(category) +
           "\r\nFlags=" + std::to_string(flags) + "\r\nString='" + text + "'\r\n" + custom + "}\r\n";
}

// The name serves as both title and script name. variable is what other components refer to:
// 'OrderNumber' here is read as <%OrderNumber%> in the Data Sender.
std::string ProbeParser(const std::string& name, LONG flags, const std::string& start,
                        const std::string& variable, LONG source) {
    return std::string("component ") + kLineParser + "\r\n{\r\n" +
           ProbeDescriptor(name, name, 2, flags, start) + "Name='" + variable +
           "'\r\nSource=" + std::to_string(source) + "\r\nSourceName=''\r\nStringEnd=''\r\n}\r\n";
}

// One rule, "Order data": two Line Parsers (what follows "Order number:", and the sender's address) and a
// Data Sender of the two.
std::string ProbeRules() {
    // The parsers stand before the Data Sender that uses their variables. Its Names and Values
    // pair up by position, 'Order' with <%OrderNumber%>, and the names come out as the dialog's
    // column headers.
    const std::string items =
        ProbeParser("LineParser1", 65, "Order number:", "OrderNumber", 1) +
        ProbeParser("LineParser2", 0x2000, "", "Sender", 2) + std::string("component ") + kDataSender +
        "\r\n{\r\n" +
        ProbeDescriptor("Send order", "AutoData1", 1024, 0, "",
                        "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n"
                        "{\r\nNames='Order'\r\n      'Sender'\r\nValues='<%OrderNumber%>'\r\n       "
                        "'<%Sender%>'\r\n}\r\n") +
        "CustomString=''\r\n}\r\n";
    // The title 'Order data' is what the dialog lists and what both clients subscribe by, so a
    // change here must be made in the test too.
    return "component {6D03D194-B268-4E99-85CD-C659E663AABB}\r\n{\r\n"
           " component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\r\n {\r\n  ScriptName='Rule1'\r\n"
           "  RenderTitle='Order data'\r\n  SubjectMark=''\r\n  Flags=1\r\n"
           "  component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\r\n  {\r\n"
           "   component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n   {\r\n"
           "    RenderTitle='Processing'\r\n    Category=234882910\r\n"
           "    component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n    {\r\n" +
           items + "    }\r\n   }\r\n  }\r\n }\r\n}\r\n";
}

const char* const kMailbox = "From shop@example.org Mon Jan  5 10:20:30 2004\n"
                             "From: Shop <orders@shop.example>\nSubject: Order 2051\n\n"
                             "Thank you.\nOrder number: 2051\n\n"
                             "From ann@example.org Mon Jan  5 10:20:31 2004\n"
                             "From: Ann <ann@example.org>\nSubject: Order 2052\n\n"
                             "Order number: 2052\n\n"
                             "From billing@store.example Mon Jan  5 10:20:32 2004\n"
                             "From: billing@store.example\nSubject: Order A-77\n\n"
                             "Order number: A-77\n";

// Gives null when the control with this id is not a T.
template <class T> T* Control(QWidget& dialog, int id) {
    return qobject_cast<T*>(vlm::ui::FindControl(&dialog, id));
}

// Leaves a socket file no process listens on, as a broker killed with SIGKILL leaves it.
void LeaveStaleSocket(const std::string& home) {
    // The broker has not run yet, so its folder is made here. The file is named by the
    // application's class id, where the broker will want its own socket.
    std::filesystem::create_directories(home + "/automation");
    const std::string path = home + "/automation/" + vlm::GuidToString(CLSID_VelmoraApplication);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // bind creates the file. Without listen, and with the descriptor closed, the file stays behind
    // and a connection to it is refused.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

// Starts the dying client and waits for its "subscribed" line; its pid.
pid_t StartDyingClient(const std::string& rule) {
    int out[2];
    if (pipe(out) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // The client's standard output becomes the pipe, from which the parent reads its first
        // line.
        dup2(out[1], 1);
        close(out[0]);
        execl(DYING_SINK_PATH, DYING_SINK_PATH, rule.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    // Without this the parent would hold a write end itself, and read would never report the end
    // of the pipe if the client died before finishing its line.
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    // An EXPECT, so that the pid is still returned; gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(line.starts_with("subscribed ")) << line;
    return pid;
}

// The table has no item for a cell that was never set; it is read as an empty text.
std::vector<std::string> Row(QTableWidget* list, int row) {
    std::vector<std::string> cells;
    for (int column = 0; column < list->columnCount(); ++column) {
        QTableWidgetItem* item = list->item(row, column);
        cells.push_back(item ? item->text().toStdString() : "");
    }
    return cells;
}

TEST(ProbeBrokerTest, TheDialogShowsOneRowPerMessageTheBrokerServes) {
    // Locals are destroyed in reverse order: the dialog goes before the broker it calls, and the
    // broker before its home folder.
    vlm::testing::TempHome home;
    vlm::testing::MessageBoxRecorder boxes;
    BrokerPeer broker(home);
    const std::string mailbox = home.Path() + "/inbox";
    std::ofstream(mailbox, std::ios::binary) << kMailbox;
    ASSERT_EQ(
        broker.AddAccount("unix", "box", "s3cret", {"File=" + mailbox, "LimitFlags=4", "Flags=0x20000"}), "");
    const std::string rules = home.Path() + "/rules.txt";
    std::ofstream(rules, std::ios::binary) << ProbeRules();
    // An ASSERT that fails inside a helper ends only the helper; this wrapper ends the test as
    // well. The file has to be there before the broker starts.
    ASSERT_NO_FATAL_FAILURE(LeaveStaleSocket(home.Path()));
    ASSERT_TRUE(broker.Start(rules)) << broker.Failure();
    EXPECT_EQ(broker.Failure(), "") << "the stale socket is replaced without a word";

    // The constructor already asks the host for its rules, so the broker must be running by now.
    CvlmprobeDlg dialog;
    auto* ruleList = Control<QComboBox>(dialog, CvlmprobeDlg::IDC_RULES);
    ASSERT_EQ(ruleList->count(), 1) << (boxes.Boxes().empty() ? "" : boxes.Boxes()[0].text);
    EXPECT_EQ(ruleList->currentText(), "Order data");
    // click runs OnConnect before it returns, so the cookie can be checked at once.
    Control<QPushButton>(dialog, CvlmprobeDlg::IDC_CONNECT)->click();
    ASSERT_NE(dialog.Cookie(), 0u);

    // Returns after the client has reported its subscription, so both sinks are in place before
    // the first message is retrieved.
    const pid_t dying = StartDyingClient("Order data");
    ASSERT_GT(dying, 0);

    // poplib runs on another thread because this one has to run the event loop. If it waited here
    // instead, the sink's calls would stay queued and no row would be added.
    std::future<PeerRun> retrieval = std::async(std::launch::async, [&] {
        return vlm::testing::RunPoplib(broker, "box", "s3cret",
                                       {"retr:1:" + home.Path() + "/m1", "retr:2:" + home.Path() + "/m2",
                                        "retr:3:" + home.Path() + "/m3", "quit"});
    });
    // The events arrive through this thread's event loop while poplib runs.
    while (retrieval.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
        QApplication::processEvents();
    // Takes in what was queued between the last pass and the end of the retrieval.
    QApplication::processEvents();
    const PeerRun run = retrieval.get();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("quit: +OK"), std::string::npos) << run.output;

    int status = 0;
    // Waits for the client to end and collects its status, which tells a death by SIGKILL from an
    // ordinary exit.
    ASSERT_EQ(waitpid(dying, &status, 0), dying);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the second client died in its event";

    auto* list = Control<QTableWidget>(dialog, CvlmprobeDlg::IDC_LIST);
    ASSERT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "Order");
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "Sender");
    // One row per message, in the order of the retr commands; the killed client costs none of
    // them.
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(Row(list, 0), (std::vector<std::string>{"2051", "orders@shop.example"}));
    EXPECT_EQ(Row(list, 1), (std::vector<std::string>{"2052", "ann@example.org"}));
    EXPECT_EQ(Row(list, 2), (std::vector<std::string>{"A-77", "billing@store.example"}));

    // Comes before broker.Stop, so that Unsubscribe still reaches a running host and no error box
    // appears.
    dialog.done(0);
    EXPECT_EQ(dialog.Cookie(), 0u);
    // gtest evaluates the streamed text only when the check fails, so Boxes()[0] is not read from
    // an empty list.
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].text;
    EXPECT_EQ(broker.Stop(), 0) << broker.Failure();
}

} // namespace

} // namespace probe_broker_test
