// The socket connector against scripted peers on 127.0.0.1: reads up to a terminator, the read-ahead
// of bytes behind it, the events, time-outs as silence, writes, and the raised failures.
#include "connectors/SocketConnector.h"
#include "ScriptedPeer.h"
#include "framework/text/BstrText.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <utility>

namespace socket_connector_test {

namespace {

// Records each piece; on request writes one byte back per piece (so a peer can wait until the
// connector has received a piece before it sends the next) or changes the terminator.
class RecordingSink final : public vlm::ComClass<RecordingSink, IKVBConnectorEvents> {
public:
    HRESULT OnData(BSTR data) override {
        pieces.push_back(vlm::WideToAnsi(std::u16string_view(data, SysStringLen(data))));
        if (onData)
            onData(pieces.back());
        return S_OK;
    }
    std::vector<std::string> pieces;
    std::function<void(const std::string&)> onData;
};

vlm::Bstr Text(const std::string& ansi) {
    return KVBBstrText(ansi);
}

std::string Ansi(BSTR text) {
    return vlm::WideToAnsi(std::u16string_view(text, SysStringLen(text)));
}

class SocketConnectorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(vlm::CreateObject(connector), S_OK); }

    void Connect(const ScriptedPeer& peer) {
        vlm::Bstr host(u"127.0.0.1");
        connector->Open(nullptr, host.Get(), peer.Port(), 0);
    }

    // Advises a sink; events come until the connector goes.
    ComPtr<RecordingSink> Advise() {
        ComPtr<RecordingSink> sink;
        EXPECT_EQ(vlm::CreateObject(sink), S_OK);
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(connector->FindConnectionPoint(IKVBConnectorEvents::iid, point.ReleaseAndGetAddressOf()),
                  S_OK);
        DWORD cookie = 0;
        EXPECT_EQ(point->Advise(static_cast<IKVBConnectorEvents*>(sink.Get()), &cookie), S_OK);
        return sink;
    }

    // The text of one read, or "<null>" for a null BSTR.
    std::string Read(const char* terminator, LONG size = 0) {
        vlm::Bstr result;
        std::optional<vlm::Bstr> end;
        if (terminator)
            end.emplace(Text(terminator));
        connector->ReadString(result.ReleaseAndGetAddressOf(), size, end ? end->Get() : nullptr);
        return result.Get() ? Ansi(result.Get()) : "<null>";
    }

    // The description of the failure body raised; "" when it raised none.
    template <class Body> std::string Failure(Body&& body) {
        try {
            body();
        } catch (const vlm::ComError& error) {
            EXPECT_EQ(error.Error(), E_FAIL);
            return vlm::WideToAnsi(error.Description());
        }
        return "";
    }

    ComPtr<CKVBSocketConnector> connector;
};

TEST_F(SocketConnectorTest, ReadsEndAtTheirTerminatorAndKeepWhatFollowsForTheNextRead) {
    // Two commands in one packet, then a third split over two packets, its rest after a fourth.
    ScriptedPeer peer({ScriptedPeer::Send("USER a\r\nPASS b\r\nST"), "read:1", ScriptedPeer::Send("AT\r\n"),
                       "read:1", ScriptedPeer::Send("\r\n"), "read:1"});
    Connect(peer);
    auto sink = Advise();
    sink->onData = [&](const std::string&) {
        vlm::Bstr nudge(u"!");
        connector->WriteString(nudge.Get());
    };
    EXPECT_EQ(Read("\r\n"), "USER a");
    EXPECT_EQ(Read("\r\n"), "PASS b"); // from the read-ahead: no wait, no event
    EXPECT_EQ(Read("\r\n"), "STAT");
    EXPECT_EQ(Read("\r\n"), "<null>"); // only the terminator came: no text at all
    EXPECT_EQ(sink->pieces, (std::vector<std::string>{"USER a\r\nPASS b\r\nST", "AT\r\n", "\r\n"}));
    EXPECT_EQ(peer.Received(), "!!!");
}

TEST_F(SocketConnectorTest, FindsATerminatorSplitOverTwoPieces) {
    for (const char* terminator : {"\r\n", "\r\n.\r\n"}) {
        SCOPED_TRACE(terminator);
        const std::string end = terminator;
        const std::size_t half = end.size() / 2;
        ScriptedPeer peer({ScriptedPeer::Send("+OK body" + end.substr(0, half)), "read:1",
                           ScriptedPeer::Send(end.substr(half))});
        ASSERT_EQ(vlm::CreateObject(connector), S_OK);
        Connect(peer);
        auto sink = Advise();
        sink->onData = [&](const std::string&) {
            vlm::Bstr nudge(u"!");
            connector->WriteString(nudge.Get());
        };
        EXPECT_EQ(Read(terminator), "+OK body");
        EXPECT_EQ(sink->pieces.size(), 2u);
    }
}

// A terminator is found at its first whole occurrence, however near the start or the end, past
// near misses that share its line ends or the byte it is looked for at.
TEST_F(SocketConnectorTest, AReadEndsAtTheFirstWholeTerminatorPastNearMisses) {
    struct Case {
        const char* terminator;
        std::string_view text;
        const char* read;
    } cases[] = {
        {"\r\n.\r\n", "\r\n.\r\n", "<null>"},
        {"\r\n.\r\n", ".\r\n.\r\n", "."},
        {"\r\n.\r\n", "a.b\r\n.x\r\n..\r\n\r\n.\r\r\n.\n\r\n.\r\n", "a.b\r\n.x\r\n..\r\n\r\n.\r\r\n.\n"},
        {"\r\n.\r\n", "...\r\n.\r\n", "..."},
        {"END\r\n", "ENDEND\nEND\r\n", "ENDEND\n"},
        {"\r\nEND", "END\r\nEN\r\nEND", "END\r\nEN"},
        {"\r\n", "a\rb\n\r\n", "a\rb\n"},
        {"\n", "a\rb\n", "a\rb"},
        {"x", "abcx", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.terminator) + " in " + std::string(c.text));
        ScriptedPeer peer({ScriptedPeer::Send(std::string(c.text) + "NEXT\r\n")});
        ASSERT_EQ(vlm::CreateObject(connector), S_OK);
        Connect(peer);
        EXPECT_EQ(Read(c.terminator), c.read);
        EXPECT_EQ(Read("\r\n"), "NEXT");
    }
}

TEST_F(SocketConnectorTest, WithoutTerminatorAReadReturnsWhatIsWaitingOrTheNextPiece) {
    ScriptedPeer peer({ScriptedPeer::Send("* OK ready\r\na1 "), "read:1", ScriptedPeer::Send("rest")});
    Connect(peer);
    EXPECT_EQ(Read("\r\n"), "* OK ready");
    EXPECT_EQ(Read(nullptr), "a1 "); // the read-ahead alone
    vlm::Bstr nudge(u"!");
    connector->WriteString(nudge.Get());
    EXPECT_EQ(Read(""), "rest"); // an empty terminator reads as a null one
}

TEST_F(SocketConnectorTest, ASinkThatChangesTheTerminatorEndsTheReadAtTheNewOne) {
    ScriptedPeer peer({ScriptedPeer::Send("-ERR no such message\r\n")});
    Connect(peer);
    auto sink = Advise();
    sink->onData = [&](const std::string& piece) {
        if (piece.rfind("-ERR", 0) == 0) {
            vlm::Bstr line(u"\r\n");
            connector->put_Terminator(line.Get());
        }
    };
    EXPECT_EQ(Read("\r\n.\r\n"), "-ERR no such message"); // cut by 2 bytes, not 5
    vlm::Bstr terminator;
    connector->get_Terminator(terminator.ReleaseAndGetAddressOf());
    EXPECT_EQ(Ansi(terminator.Get()), "\r\n");
}

TEST_F(SocketConnectorTest, ASinkThatClosesTheConnectorEndsTheReadWithAFailure) {
    ScriptedPeer peer({ScriptedPeer::Send("+OK partial"), "drain"});
    Connect(peer);
    auto sink = Advise();
    sink->onData = [&](const std::string&) { connector->Close(); };
    EXPECT_EQ(Failure([&] { Read("\r\n"); }), "SocketConnector::ReadString - Invalid socket handle");
}

TEST_F(SocketConnectorTest, OnlyNulBytesAreBlankedInTextsAndEvents) {
    std::string all;
    for (int byte = 1; byte < 256; ++byte)
        all += static_cast<char>(byte);
    // ISO-2022-JP mail: ESC $ B ... ESC ( B, and SO/SI of ISO-2022-KR.
    const std::string received = std::string("a\0b\x1b$B\x0e\x0f", 8) + all + "\r\n";
    ScriptedPeer peer({ScriptedPeer::Send(received)});
    Connect(peer);
    auto sink = Advise();
    const std::string expected = "a b\x1b$B\x0e\x0f" + all;
    EXPECT_EQ(Read("\r\n"), expected);
    ASSERT_EQ(sink->pieces.size(), 1u);
    EXPECT_EQ(sink->pieces[0], expected + "\r\n");
}

TEST_F(SocketConnectorTest, ReadThroughHandsEveryPieceOnAsTheBytesReceivedAndKeepsTheRest) {
    std::string eightBit;
    for (int byte = 1; byte < 256; ++byte)
        eightBit += static_cast<char>(byte);
    const std::string body = std::string("+OK\r\na\0b ", 8) + eightBit + "\r\n..dot\r\n";
    ScriptedPeer peer({ScriptedPeer::Send(body.substr(0, 9)), "read:1",
                       ScriptedPeer::Send(body.substr(9) + ".\r\n+OK next\r\n")});
    Connect(peer);
    auto sink = Advise();
    std::vector<std::string> pieces;
    connector->ReadThrough("\r\n.\r\n", [&](std::string_view piece) {
        pieces.emplace_back(piece);
        vlm::Bstr nudge(u"!");
        connector->WriteString(nudge.Get());
    });
    std::string expected = body + ".\r\n+OK next\r\n";
    expected[6] = ' ';
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0] + pieces[1], expected);
    EXPECT_EQ(sink->pieces, pieces) << "the sinks see the same pieces";
    EXPECT_EQ(Read("\r\n"), "+OK next");
}

TEST_F(SocketConnectorTest, AReaderThatChangesTheTerminatorEndsReadThroughAtTheNewOne) {
    ScriptedPeer peer({ScriptedPeer::Send("-ERR no such message\r\n+OK 2 octets\r\n")});
    Connect(peer);
    connector->ReadThrough("\r\n.\r\n", [&](std::string_view piece) {
        if (piece.starts_with("-ERR"))
            connector->SetTerminator("\r\n");
    });
    EXPECT_EQ(Read("\r\n"), "+OK 2 octets");
    // A peer that goes away in the middle of a read fails it as ReadString does.
    ScriptedPeer gone({ScriptedPeer::Send("+OK partial\r\nline")});
    Connect(gone);
    EXPECT_EQ(
        Failure([&] { connector->ReadThrough("\r\n.\r\n", [](std::string_view) {}); }),
        "SocketConnector::ReadString - Can't read data.\r\nOther side terminated connection. Error code 0");
}

// A read-through keeps only what the next search needs: a terminator cut between two pieces, the
// first one or one the reader set, is still found, and what follows it is kept for the next read.
TEST_F(SocketConnectorTest, ReadThroughFindsATerminatorCutBetweenPieces) {
    struct Case {
        std::string text;
        std::size_t cut;
        std::string_view setOnError;
    } cases[] = {
        {"+OK\r\nline\r\n.\r\n+OK next\r\n", 10, ""}, {"+OK\r\nline\r\n.\r\n+OK next\r\n", 11, ""},
        {"+OK\r\nline\r\n.\r\n+OK next\r\n", 12, ""}, {"+OK\r\nline\r\n.\r\n+OK next\r\n", 13, ""},
        {"-ERR no\r\n+OK next\r\n", 8, "\r\n"},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer({ScriptedPeer::Send(c.text.substr(0, c.cut)), "read:1",
                           ScriptedPeer::Send(c.text.substr(c.cut))});
        Connect(peer);
        std::string pieces;
        connector->ReadThrough("\r\n.\r\n", [&](std::string_view piece) {
            if (pieces.empty()) {
                if (!c.setOnError.empty())
                    connector->SetTerminator(c.setOnError);
                vlm::Bstr nudge(u"!");
                connector->WriteString(nudge.Get());
            }
            pieces += piece;
        });
        EXPECT_EQ(pieces, c.text) << c.cut;
        EXPECT_EQ(Read("\r\n"), "+OK next") << c.cut;
    }
}

// Every cut of the peer's bytes into two pieces, read as lines and as a message up to "\r\n.\r\n"
// (by ReadString and by ReadThrough): a terminator cut between pieces or between reads is found,
// what follows it is the next read's, and a peer that closes in the middle of a line fails that read.
TEST_F(SocketConnectorTest, ReadsGiveTheSameTextsWhereverThePeersBytesAreCut) {
    const std::string bytes = "USER a\r\n+OK 3\r\nbody\r\n..x\r\n.\r\nQUIT\r\nPART";
    // Each way of reading, and each again polling before it waits.
    for (const auto& [through, spin] :
         {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(std::string(through ? "ReadThrough" : "ReadString") + (spin ? ", spinning" : "") +
                         ", cut at " + std::to_string(cut));
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            ASSERT_EQ(vlm::CreateObject(connector), S_OK);
            ASSERT_EQ(connector->Open(nullptr, nullptr, -pair[0], 0), S_OK);
            connector->SpinBeforeWaiting(spin);
            ASSERT_EQ(write(pair[1], bytes.data(), cut), static_cast<ssize_t>(cut));
            // The rest goes once the first piece is in, then the peer closes.
            auto sink = Advise();
            sink->onData = [&](const std::string&) {
                if (sink->pieces.size() == 1) {
                    ASSERT_EQ(write(pair[1], bytes.data() + cut, bytes.size() - cut),
                              static_cast<ssize_t>(bytes.size() - cut));
                    shutdown(pair[1], SHUT_WR);
                }
            };
            EXPECT_EQ(Read("\r\n"), "USER a");
            if (through) {
                std::string handed;
                connector->ReadThrough("\r\n.\r\n", [&](std::string_view piece) { handed += piece; });
                EXPECT_TRUE(bytes.find(handed) != std::string::npos);
            } else {
                EXPECT_EQ(Read("\r\n.\r\n"), "+OK 3\r\nbody\r\n..x");
            }
            EXPECT_EQ(Read("\r\n"), "QUIT");
            EXPECT_EQ(Failure([&] { Read("\r\n"); }),
                      "SocketConnector::ReadString - Can't read data.\r\nOther side terminated connection. "
                      "Error code 0");
            EXPECT_EQ(sink->pieces.size(), 2u);
            connector->Close();
            close(pair[1]);
        }
    }
}

// The time-out is the socket's own while it waits: the next socket taken keeps it, and a read
// fails only once the whole idle time-out has passed in silence.
TEST_F(SocketConnectorTest, TheIdleTimeOutHoldsForEverySocketTaken) {
    using Clock = std::chrono::steady_clock;
    int first[2];
    int second[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, first), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, second), 0);
    ASSERT_EQ(write(first[1], "a\r\n", 3), 3);
    ASSERT_EQ(connector->Open(nullptr, nullptr, -first[0], 0), S_OK);
    connector->put_Timeout(200);
    EXPECT_EQ(Read("\r\n"), "a");
    ASSERT_EQ(connector->Open(nullptr, nullptr, -second[0], 0), S_OK);
    // Were the time-out lost with the first socket, the read would wait for this line instead.
    std::promise<void> failed;
    std::thread late([&, waited = failed.get_future()] {
        waited.wait_for(std::chrono::seconds(3));
        (void)!write(second[1], "late\r\n", 6);
    });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Failure([&] { Read("\r\n"); }), "Connection timeout: ");
    EXPECT_GT(Clock::now() - start, std::chrono::milliseconds(200));
    failed.set_value();
    late.join();
    connector->put_Timeout(-1);
    EXPECT_EQ(Read("\r\n"), "late");
    connector->Close();
    close(first[1]);
    close(second[1]);
}

// A read that polls before it waits has given up polling long before each piece comes.
TEST_F(SocketConnectorTest, TheIdleTimeOutMeasuresSilenceNotTheWholeRead) {
    for (const bool spin : {false, true}) {
        SCOPED_TRACE(spin ? "spinning" : "waiting");
        // Three pieces 300 ms apart each arrive within the 2 s idle limit; then the peer stays silent.
        ScriptedPeer peer({ScriptedPeer::Send("a"), "pause:300", ScriptedPeer::Send("b"), "pause:300",
                           ScriptedPeer::Send("c\r\n"), "drain"});
        vlm::Bstr host(u"127.0.0.1");
        connector->Open(nullptr, host.Get(), peer.Port(), 0);
        connector->SpinBeforeWaiting(spin);
        connector->put_Timeout(2000);
        EXPECT_EQ(Read("\r\n"), "abc");
        connector->put_Timeout(200);
        EXPECT_EQ(Failure([&] { Read("\r\n"); }), "Connection timeout: 127.0.0.1");
        // A negative time-out fails as soon as nothing is waiting.
        connector->put_Timeout(-1);
        EXPECT_EQ(Failure([&] { Read("\r\n"); }), "Connection timeout: 127.0.0.1");
        connector->Close();
    }
}

TEST_F(SocketConnectorTest, OverlongLinesFailInsteadOfGrowingWithoutBound) {
    const std::string longLine(8192, 'x');
    ScriptedPeer peer({ScriptedPeer::Send(longLine + "\r\n" + longLine + "\r\n.\r\n"), "drain"});
    Connect(peer);
    EXPECT_EQ(Failure([&] { Read("\r\n"); }),
              "SocketConnector::ReadString - Can't read data. No terminator within 8000 bytes");
    connector->Close();
    // The same bytes read as a message up to "\r\n.\r\n" are no line.
    ScriptedPeer message({ScriptedPeer::Send(longLine + "\r\n" + longLine + "\r\n.\r\n"), "drain"});
    Connect(message);
    EXPECT_EQ(Read("\r\n.\r\n"), longLine + "\r\n" + longLine);
    connector->Close();
}

TEST_F(SocketConnectorTest, WritesSendTextAndByteArraysWithoutTheirClosingNul) {
    const std::string big(200 * 1024 + 7, 'm'); // several 64 KiB slices
    ScriptedPeer peer({"drain"});
    Connect(peer);
    vlm::Bstr text = Text("DATA\r\n" + big);
    connector->WriteString(text.Get());

    for (const std::string& bytes : {std::string("xyz\0", 4), std::string("\0", 1)}) {
        VARIANT data;
        VariantInit(&data);
        data.vt = VT_ARRAY | VT_UI1;
        data.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
        void* raw = nullptr;
        ASSERT_EQ(SafeArrayAccessData(data.parray, &raw), S_OK);
        std::copy(bytes.begin(), bytes.end(), static_cast<char*>(raw));
        SafeArrayUnaccessData(data.parray);
        connector->WriteData(data);
        VariantClear(&data);
    }
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 42;
    EXPECT_EQ(Failure([&] { connector->WriteData(number); }),
              "SocketConnector::WriteData - Not a byte array");
    connector->Close();
    EXPECT_EQ(peer.Received(), "DATA\r\n" + big + "xyz");
}

TEST_F(SocketConnectorTest, FailuresAreRaisedWithTheirTexts) {
    vlm::Bstr nothing(u"x");
    vlm::Bstr line(u"\r\n");
    EXPECT_EQ(Failure([&] { connector->ReadString(nullptr, 0, line.Get()); }),
              "SocketConnector::ReadString - Invalid socket handle");
    EXPECT_EQ(Failure([&] { connector->WriteString(nothing.Get()); }),
              "SocketConnector::WriteString - Invalid socket handle");
    VARIANT empty;
    VariantInit(&empty);
    EXPECT_EQ(Failure([&] { connector->WriteData(empty); }),
              "SocketConnector::WriteData - Invalid socket handle");
    EXPECT_EQ(Failure([&] { connector->Open(nullptr, nullptr, 110, 0); }),
              "SocketConnector::Open - Invalid server name\r\nSocketConnector::Open - Connection to "
              "[:110] failed");
    EXPECT_EQ(connector->Close(), S_OK); // nothing to close

    // A port nothing listens on: bound but not listening.
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    vlm::Bstr loopback(u"127.0.0.1");
    EXPECT_EQ(Failure([&] { connector->Open(nullptr, loopback.Get(), port, 0); }),
              "SocketConnector::Open - Can't open connection. Error code: 10061\r\n"
              "SocketConnector::Open - Connection to [127.0.0.1:" +
                  std::to_string(port) + "] failed");
    close(holder);
    vlm::Bstr unknown(u"no-such-host.invalid");
    EXPECT_EQ(Failure([&] {
                  connector->Open(nullptr, unknown.Get(), 110, 0);
              }).rfind("SocketConnector::Open - Can't get host name. Error code: 110", 0),
              0u);

    ScriptedPeer peer({"close"});
    Connect(peer);
    EXPECT_EQ(Failure([&] { Read("\r\n"); }), "SocketConnector::ReadString - Can't read data.\r\nOther "
                                              "side terminated connection. Error code 0");

    LONG errorNo = -1;
    vlm::Bstr errorStr;
    EXPECT_EQ(connector->get_ErrorNo(&errorNo), S_OK);
    EXPECT_EQ(connector->get_ErrorStr(errorStr.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(errorNo, 0);
    EXPECT_EQ(errorStr.Length(), 0u);
    EXPECT_EQ(connector->get_ErrorStr(nullptr), S_OK);
    EXPECT_EQ(connector->Read(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(connector->Write(nullptr, 0), E_NOTIMPL);
}

TEST_F(SocketConnectorTest, AdoptsAHandedOverSocketAndKeepsTheHostOfAnEarlierOpen) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(write(pair[1], "+OK\r\n", 5), 5);
    EXPECT_EQ(connector->Open(nullptr, nullptr, -pair[0], 0), S_OK);
    EXPECT_EQ(Read("\r\n"), "+OK");
    // A negative time-out still takes what is waiting, and fails only when nothing is.
    ASSERT_EQ(write(pair[1], "more\r\n", 6), 6);
    connector->put_Timeout(-1);
    EXPECT_EQ(Read("\r\n"), "more");
    EXPECT_EQ(Failure([&] { Read("\r\n"); }), "Connection timeout: "); // no host was ever named
    EXPECT_EQ(connector->Close(), S_OK);
    // The connector owned it: Close closed it, so the other end reads the end of the stream.
    char c;
    EXPECT_EQ(read(pair[1], &c, 1), 0);
    close(pair[1]);

    ScriptedPeer peer({ScriptedPeer::Send("x\r\n"), "drain"});
    Connect(peer);
    connector->put_Timeout(0);
    EXPECT_EQ(connector->Open(nullptr, nullptr, 0, 0), S_OK); // keeps the socket and the host
    EXPECT_EQ(Read("\r\n"), "x");
    connector->put_Timeout(-1);
    EXPECT_EQ(Failure([&] { Read("\r\n"); }), "Connection timeout: 127.0.0.1");
}

TEST_F(SocketConnectorTest, ReadStringReadAndWriteAreReachedByName) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(connector->Open(nullptr, nullptr, -pair[0], 0), S_OK);
    ASSERT_EQ(write(pair[1], "+OK one\r\n+OK two\r\n", 18), 18);
    const std::pair<const char16_t*, DISPID> names[] = {{u"Read", 6}, {u"Write", 7}, {u"ReadString", 8}};
    for (const auto& [name, id] : names) {
        DISPID found = DISPID_UNKNOWN;
        EXPECT_EQ(connector->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(&name), 1, 0, &found), S_OK);
        EXPECT_EQ(found, id);
    }
    // ReadString(text, 0, "\r\n"): the text by reference and as the result.
    BSTR text = nullptr;
    VARIANT args[3];
    args[2].vt = VT_BYREF | VT_BSTR;
    args[2].pbstrVal = &text;
    args[1].vt = VT_I4;
    args[1].lVal = 0;
    args[0].vt = VT_BSTR;
    args[0].bstrVal = SysAllocString(u"\r\n");
    DISPPARAMS params{args, nullptr, 3, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(connector->Invoke(8, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(Ansi(text), "+OK one");
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(Ansi(result.bstrVal), "+OK one");
    VariantClear(&result);
    // A plain value in the out-argument's place is left alone; the result still carries the text.
    VARIANT plain = args[2];
    args[2].vt = VT_EMPTY;
    EXPECT_EQ(connector->Invoke(8, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(Ansi(result.bstrVal), "+OK two");
    VariantClear(&result);
    args[2] = plain;
    DISPPARAMS two{args, nullptr, 2, 0};
    EXPECT_EQ(connector->Invoke(6, IID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(connector->Invoke(7, IID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr), E_NOTIMPL);
    SysFreeString(text);
    VariantClear(&args[0]);
    connector->Close();
    close(pair[1]);
}

TEST_F(SocketConnectorTest, ARaisedFailureReachesAScriptAsAnException) {
    DISPID id = 0;
    const char16_t* name = u"WriteString";
    ASSERT_EQ(connector->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(&name), 1, 0, &id), S_OK);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = SysAllocString(u"x");
    DISPPARAMS params{&arg, nullptr, 1, 0};
    EXCEPINFO info{};
    EXPECT_EQ(connector->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_FAIL);
    EXPECT_EQ(Ansi(info.bstrDescription), "SocketConnector::WriteString - Invalid socket handle");
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    VariantClear(&arg);
}

} // namespace

} // namespace socket_connector_test
