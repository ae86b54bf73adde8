/*
 * Exercises Channel from both ends of a Unix socket pair inside one process. In the tests built on
 * ConnectedPair, a call on root goes through the client channel to the Published object behind the
 * server channel, and the result comes back the same way; a sink passed as an argument makes the
 * server call the client in turn. The last three tests drive a single channel with hand-made
 * frames written to the raw other end. Where threads are involved, the tests wait with WaitEnded
 * or poll a reference count before they check the final state.
 */
#include "platform/remote/Channel.h"
#include "platform/remote/DispatchProxy.h"
#include "platform/remote/RemoteLimits.h"
#include "platform/remote/tests/RemoteTestObjects.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <thread>

namespace {

using vlm::Variant;
using vlm::remote::Channel;
using vlm::remote::ChannelOptions;
using namespace vlm::remote::testing;

// Two channels over a socket pair: the server publishes a Published object, the client holds a proxy.
struct ConnectedPair {
    // Builds both ends with the same call timeout. Only the client gets closeWhenUnused, so the
    // server stays open until the client goes or Close is called.
    explicit ConnectedPair(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        EXPECT_EQ(vlm::CreateObject(published), S_OK);
        ChannelOptions serverOptions;
        serverOptions.root = published.Get();
        serverOptions.callTimeout = timeout;
        // Runs when the server's connection closes and writes through this, so the pair must not
        // be destroyed or moved while the server can still call it.
        serverOptions.onClosed = [this] { serverClosed = true; };
        server = Channel::Start(fds[0], std::move(serverOptions));
        ChannelOptions clientOptions;
        clientOptions.callTimeout = timeout;
        clientOptions.closeWhenUnused = true;
        client = Channel::Start(fds[1], std::move(clientOptions));
        EXPECT_EQ(client->ProxyFor(vlm::remote::kRootObject, root.ReleaseAndGetAddressOf()), S_OK);
    }
    // Lets go of the proxies on both sides first, then closes both channels, and only then waits.
    // The waits must stay: onClosed writes serverClosed, which would be gone if the destructor
    // returned while the server was still ending.
    ~ConnectedPair() {
        root.Reset();
        published->DropKept();
        client->Close();
        server->Close();
        client->WaitEnded();
        server->WaitEnded();
    }

    // Calls a member through the client's proxy with the arguments in reading order. DISPPARAMS
    // wants them last first, so {a, b} is passed as {b, a}. The VARIANTs in reversed are plain
    // copies of the structures that nothing clears; args keeps their strings and objects alive
    // until Invoke returns. It needs root, so it cannot be used after root.Reset().
    HRESULT Call(DISPID id, std::vector<Variant> args, Variant& result, EXCEPINFO* info = nullptr) {
        std::vector<VARIANT> reversed;
        for (auto arg = args.rbegin(); arg != args.rend(); ++arg)
            reversed.push_back(**arg);
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        return root->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result.ReleaseAndGetAddressOf(), info,
                            nullptr);
    }

    // Members are destroyed in reverse order, so the object outlives the channel that was given
    // its raw pointer as root.
    ComPtr<Published> published;
    std::shared_ptr<Channel> server, client;
    ComPtr<IDispatch> root;
    std::atomic<bool> serverClosed = false;
};

// Makes a one-dimensional BSTR array with the given lower bound; a null entry in texts becomes a
// null BSTR, not an empty one. The strings are written straight into the array's storage and
// belong to it from then on, so they are not freed here.
Variant TextArray(LONG lower, std::vector<const char16_t*> texts) {
    Variant array;
    SAFEARRAY* made = SafeArrayCreateVector(VT_BSTR, lower, static_cast<ULONG>(texts.size()));
    BSTR* elements = nullptr;
    SafeArrayAccessData(made, reinterpret_cast<void**>(&elements));
    for (std::size_t i = 0; i < texts.size(); ++i)
        elements[i] = texts[i] ? SysAllocString(texts[i]) : nullptr;
    SafeArrayUnaccessData(made);
    array.Get()->vt = VT_ARRAY | VT_BSTR;
    array.Get()->parray = made;
    return array;
}

// Makes a VARIANT of any type by setting the tag and letting fill write the matching union member.
// fill is a plain function pointer, so only lambdas without captures fit.
Variant Typed(VARTYPE vt, void (*fill)(VARIANT&)) {
    Variant value;
    value.Get()->vt = vt;
    fill(*value.Get());
    return value;
}

// Looks only at a's type to choose the union member, so the caller must have checked that both
// types are equal.
bool SameValue(const VARIANT& a, const VARIANT& b) {
    switch (a.vt) {
    case VT_BSTR:
        // A null and an empty BSTR both have length 0; the second condition tells them apart. The
        // comparison uses the stored length, so units after an embedded null count too.
        return SysStringLen(a.bstrVal) == SysStringLen(b.bstrVal) &&
               (a.bstrVal == nullptr) == (b.bstrVal == nullptr) &&
               std::u16string_view(a.bstrVal ? a.bstrVal : u"", SysStringLen(a.bstrVal)) ==
                   std::u16string_view(b.bstrVal ? b.bstrVal : u"", SysStringLen(b.bstrVal));
    case VT_I2:
    case VT_BOOL:
        return a.iVal == b.iVal;
    case VT_I4:
    case VT_UI4:
    case VT_ERROR:
    // The float shares its 32 bits with lVal and is compared by bit pattern, with no tolerance:
    // 1.5f must come back as 0x3FC00000.
    case VT_R4:
        return a.lVal == b.lVal;
    case VT_UI1:
        return a.bVal == b.bVal;
    case VT_EMPTY:
    case VT_NULL:
        return true;
    default:
        // The eight-byte values of the table below end here: VT_I8, VT_R8 and VT_DATE, again
        // compared bit for bit. A type that holds a pointer would be compared by address.
        return a.llVal == b.llVal;
    }
}

// Copies the elements out and returns the lower bound through lower. A null element becomes
// "<null>", so that it differs from an empty text.
std::vector<std::u16string> Texts(const VARIANT& array, LONG& lower) {
    std::vector<std::u16string> texts;
    LONG upper = -1;
    SafeArrayGetLBound(array.parray, 1, &lower);
    SafeArrayGetUBound(array.parray, 1, &upper);
    BSTR* elements = nullptr;
    SafeArrayAccessData(array.parray, reinterpret_cast<void**>(&elements));
    // The data pointer starts at the first element whatever the lower bound is, hence the index
    // from 0. Bounds 1 to 3 give i = 0, 1, 2; an empty array with lower 0 has upper -1, and the
    // loop does not run.
    for (LONG i = 0; i <= upper - lower; ++i)
        texts.emplace_back(elements[i] ? std::u16string(elements[i], SysStringLen(elements[i])) : u"<null>");
    SafeArrayUnaccessData(array.parray);
    return texts;
}

TEST(ChannelTest, ValuesOfEveryTravellingTypeComeBackUnchanged) {
    ConnectedPair pair;
    // A value cut short or given another sign on the way would show: 4000000000 is above the
    // signed 32-bit maximum of 2147483647, and -(1 << 60) needs the upper half of its 64 bits. The
    // text with a null inside is built with an explicit length of 3, because a search for the
    // terminator would stop after "a".
    const std::vector<std::pair<const char*, Variant>> rows = {
        {"empty", Variant()},
        {"null", Typed(VT_NULL, [](VARIANT&) {})},
        {"i2", Typed(VT_I2, [](VARIANT& v) { v.iVal = -12345; })},
        {"i4", Variant(int32_t{-2000000000})},
        {"ui4", Typed(VT_UI4, [](VARIANT& v) { v.ulVal = 4000000000u; })},
        {"i8", Typed(VT_I8, [](VARIANT& v) { v.llVal = -(int64_t{1} << 60); })},
        {"r4", Typed(VT_R4, [](VARIANT& v) { v.fltVal = 1.5f; })},
        {"r8", Variant(3.25)},
        {"date", Typed(VT_DATE, [](VARIANT& v) { v.date = 45000.5; })},
        {"bool", Variant(true)},
        {"ui1", Typed(VT_UI1, [](VARIANT& v) { v.bVal = 200; })},
        {"error", Typed(VT_ERROR, [](VARIANT& v) { v.scode = DISP_E_PARAMNOTFOUND; })},
        {"text", Variant(u"Grüße, 世界")},
        {"text with a null inside", Variant(vlm::Bstr(std::u16string_view(u"a\0b", 3)))},
        {"null text", Variant::CopyOf(nullptr)},
    };
    for (const auto& [name, value] : rows) {
        Variant result;
        ASSERT_EQ(pair.Call(kEcho, {value}, result), S_OK) << name;
        // Must stop the test on a mismatch, since SameValue would otherwise read b through the
        // wrong union member.
        ASSERT_EQ(result.Type(), value.Type()) << name;
        EXPECT_TRUE(SameValue(*result.Get(), *value.Get())) << name;
    }
}

TEST(ChannelTest, TextArraysKeepTheirBoundAndNullElements) {
    ConnectedPair pair;
    Variant result;
    ASSERT_EQ(pair.Call(kEcho, {TextArray(1, {u"a", nullptr, u"ccc"})}, result), S_OK);
    ASSERT_EQ(result.Type(), VT_ARRAY | VT_BSTR);
    LONG lower = 0;
    EXPECT_EQ(Texts(*result.Get(), lower), (std::vector<std::u16string>{u"a", u"<null>", u"ccc"}));
    EXPECT_EQ(lower, 1);
    // An array without elements is still an array: the type and bounds have to arrive even though
    // no text follows them.
    ASSERT_EQ(pair.Call(kEcho, {TextArray(0, {})}, result), S_OK);
    EXPECT_TRUE(Texts(*result.Get(), lower).empty());
}

TEST(ChannelTest, AByReferenceArgumentTravelsAsItsValue) {
    ConnectedPair pair;
    LONG number = 41;
    Variant reference;
    // A pointer into the caller's memory means nothing to a peer, so the number behind it is sent,
    // and the echo comes back as VT_I4 without the VT_BYREF flag.
    reference.Get()->vt = VT_BYREF | VT_I4;
    reference.Get()->plVal = &number;
    Variant result;
    ASSERT_EQ(pair.Call(kEcho, {reference}, result), S_OK);
    EXPECT_EQ(result.Type(), VT_I4);
    EXPECT_EQ(result->lVal, 41);
    reference.Get()->vt = VT_EMPTY; // borrowed, not owned
}

// Each row is a type the channel refuses with DISP_E_BADVARTYPE. The refusal concerns that one
// call only, so an ordinary echo on the same connection must still succeed afterwards.
TEST(ChannelTest, ValuesThatCannotTravelFailBeforeTheyAreSent) {
    ConnectedPair pair;
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    Variant square;
    square.Get()->vt = VT_ARRAY | VT_BSTR;
    square.Get()->parray = SafeArrayCreate(VT_BSTR, 2, bounds);
    Variant numbers;
    numbers.Get()->vt = VT_ARRAY | VT_I4;
    numbers.Get()->parray = SafeArrayCreateVector(VT_I4, 0, 2);
    ComPtr<RecordingSink> sink;
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    const std::vector<std::pair<const char*, Variant>> rows = {
        {"two-dimensional text array", square},
        {"array of numbers", numbers},
        {"IUnknown", Variant(static_cast<IUnknown*>(static_cast<IDispatch*>(sink.Get())))},
    };
    for (const auto& [name, value] : rows) {
        Variant result;
        EXPECT_EQ(pair.Call(kEcho, {value}, result), DISP_E_BADVARTYPE) << name;
    }
    Variant result;
    EXPECT_EQ(pair.Call(kEcho, {Variant(u"still open")}, result), S_OK);
    // Release returns the count that is left, so the AddRef and Release pair reads the number of
    // references without changing it.
    const ULONG held = (sink->AddRef(), sink->Release());
    // Mixes a sink that can be lent with an IUnknown that cannot travel. Whatever was taken for
    // the sink has to be given back when the call is refused, and the temporary Variants are gone
    // by the next statement, so the count must equal held again.
    EXPECT_EQ(pair.Call(kCallBack, {Variant(static_cast<IDispatch*>(sink.Get())), rows[2].second}, result),
              DISP_E_BADVARTYPE);
    EXPECT_EQ((sink->AddRef(), sink->Release()), held) << "a call that was not sent lends nothing";
}

TEST(ChannelTest, NamesAndExceptionsCrossBothWays) {
    ConnectedPair pair;
    std::u16string echo = u"Echo", unknown = u"Nothing";
    LPOLESTR names[] = {echo.data(), unknown.data()};
    DISPID ids[2] = {0, 0};
    // One unknown name fails the whole call, yet the answer still carries an id for every name:
    // the known one is filled in and the other is DISPID_UNKNOWN.
    EXPECT_EQ(pair.root->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], kEcho);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);

    EXCEPINFO info{};
    Variant result;
    ASSERT_EQ(pair.Call(kFail, {}, result, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(std::u16string(info.bstrDescription), u"it went wrong");
    EXPECT_EQ(std::u16string(info.bstrSource), u"Published");
    EXPECT_EQ(info.scode, E_FAIL);
    // The strings in an EXCEPINFO belong to the caller of Invoke, so the test frees them.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    EXPECT_EQ(pair.Call(99, {}, result), DISP_E_MEMBERNOTFOUND);
}

TEST(ChannelTest, ALentSinkIsCalledBackAndLetGoWhenThePeerReleasesIt) {
    ConnectedPair pair;
    ComPtr<RecordingSink> sink;
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    Variant result;
    // The client is still waiting for the answer to kCallBack when the call to its sink arrives,
    // so it has to serve an incoming call while one of its own is open.
    ASSERT_EQ(
        pair.Call(kCallBack, {Variant(static_cast<IDispatch*>(sink.Get())), Variant(u"during")}, result),
        S_OK);
    EXPECT_EQ(result->lVal, 7) << "the sink's answer comes back through both hops";
    // Here the publisher holds on to the sink after the call that passed it has returned;
    // kCallKept then reaches it in a separate call.
    ASSERT_EQ(pair.Call(kKeep, {Variant(static_cast<IDispatch*>(sink.Get()))}, result), S_OK);
    ASSERT_EQ(pair.Call(kCallKept, {Variant(u"later")}, result), S_OK);
    EXPECT_EQ(sink->Calls(), (std::vector<std::u16string>{u"during", u"later"}));

    pair.published->DropKept();
    // The release travels back; a round trip after it has certainly been served.
    for (int i = 0; i < 100 && (sink->AddRef(), sink->Release()) > 1; ++i)
        pair.Call(kEcho, {Variant(0)}, result);
    EXPECT_EQ((sink->AddRef(), sink->Release()), 1u) << "only the test's own reference is left";
}

TEST(ChannelTest, AClientThatVanishesMidCallFailsThePendingCallAndItsProxies) {
    ConnectedPair pair;
    ComPtr<RecordingSink> sink;
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    Variant result;
    ASSERT_EQ(pair.Call(kKeep, {Variant(static_cast<IDispatch*>(sink.Get()))}, result), S_OK);
    // Closes the client's channel from inside the sink's callback, while the publisher's side is
    // waiting for that callback's answer.
    sink->onCall = [&] { pair.client->Close(); };
    // The publisher's own proxy for the sink, called directly from the test's thread, so the
    // pending call is the server's and no client call is involved.
    ComPtr<IDispatch> kept = pair.published->Kept();
    ASSERT_TRUE(kept);
    Variant text(u"event");
    DISPPARAMS params{text.Get(), nullptr, 1, 0};
    EXPECT_EQ(kept->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, result.ReleaseAndGetAddressOf(), nullptr,
                           nullptr),
              RPC_E_DISCONNECTED);
    pair.server->WaitEnded();
    EXPECT_TRUE(pair.serverClosed);
    EXPECT_TRUE(vlm::remote::IsDisconnectedProxy(kept.Get()));
    // The proxy outlives its connection. Using it later must return an error and neither block nor
    // crash.
    EXPECT_EQ(kept->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              RPC_E_DISCONNECTED);
    EXPECT_EQ(pair.Call(kEcho, {Variant(1)}, result), RPC_E_DISCONNECTED) << "the client's side noticed too";
}

TEST(ChannelTest, ACallThePeerDoesNotAnswerInTimeFails) {
    ConnectedPair pair(std::chrono::milliseconds(50));
    ComPtr<RecordingSink> sink;
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The lambda holds its own copy of the shared future, so the wait stays valid however long the
    // sink's thread remains in it after the caller has given up.
    sink->onCall = [released] { released.wait(); };
    Variant result;
    EXPECT_EQ(pair.Call(kCallBack, {Variant(static_cast<IDispatch*>(sink.Get())), Variant(u"x")}, result),
              RPC_E_TIMEOUT);
    // Lets the thread that is blocked in the sink return, so that the channels can end when the
    // pair is destroyed.
    release.set_value();
    EXPECT_FALSE(pair.client->Closed()) << "a slow answer does not end the connection";
}

TEST(ChannelTest, TheClientConnectionClosesOnceNothingOfItIsLeft) {
    ConnectedPair pair;
    ComPtr<RecordingSink> sink;
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    Variant result;
    ASSERT_EQ(pair.Call(kKeep, {Variant(static_cast<IDispatch*>(sink.Get()))}, result), S_OK);
    // Dropping the last proxy is not enough to count as unused: the sink lent to the publisher
    // also keeps the connection. Only DropKept below removes that last tie, the client closes by
    // itself, and the server sees the end of the stream.
    pair.root.Reset();
    EXPECT_FALSE(pair.client->Closed()) << "the peer still holds the lent sink";
    pair.published->DropKept();
    pair.client->WaitEnded();
    EXPECT_TRUE(pair.client->Closed());
    pair.server->WaitEnded();
    EXPECT_TRUE(pair.serverClosed);
}

// A peer that sends calls faster than they are served is told to retry once the queue is full.
TEST(ChannelTest, CallsBeyondTheQueueAreAnsweredRetryLater) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ComPtr<RecordingSink> blocking;
    ASSERT_EQ(vlm::CreateObject(blocking), S_OK);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The first call stays in the sink until release is set, so the calls behind it cannot be
    // served and pile up in the queue.
    blocking->onCall = [released] { released.wait(); };
    ChannelOptions options;
    options.root = blocking.Get();
    std::shared_ptr<Channel> server = Channel::Start(fds[0], std::move(options));
    constexpr uint32_t kCalls = vlm::remote::kMaxQueuedCalls + 40;
    std::string frames;
    for (uint32_t call = 1; call <= kCalls; ++call) {
        vlm::remote::WireWriter request;
        // The fields follow the order of an Invoke frame in Wire.h, with no arguments and no named
        // ones. That makes 1 + 4 + 4 + 4 + 2 + 4 + 4 = 23 bytes, or 27 with the length, and 296
        // calls take 7992 bytes.
        request.U8(static_cast<uint8_t>(vlm::remote::FrameKind::Invoke));
        request.U32(call);
        request.U32(vlm::remote::kRootObject);
        request.U32(1);
        request.U16(DISPATCH_METHOD);
        request.U32(0);
        request.U32(0);
        const uint32_t length = static_cast<uint32_t>(request.Bytes().size());
        frames += std::string(reinterpret_cast<const char*>(&length), 4) + request.Bytes();
    }
    ASSERT_EQ(write(fds[1], frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
    // The end of the stream closes the connection once every frame is read; the busy answers come
    // before it, while the first call still waits.
    shutdown(fds[1], SHUT_WR);
    int busy = 0;
    std::string payload;
    // Only refusals can be read here, as call 1 has not returned yet. The loop ends when the
    // server closes its side.
    while (vlm::remote::ReadFrame(fds[1], payload, 1024) == vlm::remote::FrameRead::Ok) {
        vlm::remote::WireReader reader(payload);
        uint8_t kind = 0;
        uint32_t call = 0, hr = 0;
        ASSERT_TRUE(reader.U8(kind) && reader.U32(call) && reader.U32(hr));
        ASSERT_EQ(static_cast<HRESULT>(hr), RPC_E_SERVERCALL_RETRYLATER) << call;
        // If call 1 is taken from the queue before call 257 arrives, calls 2 to 257 fill the 256
        // places and 258 to 296 are refused, which is 39. If it is still queued all the while, 257
        // to 296 are refused, which is 40.
        EXPECT_GT(call, vlm::remote::kMaxQueuedCalls) << "the first calls were queued";
        ++busy;
    }
    // 40 beyond the queue, or 39 when the first call left it before the last arrived.
    EXPECT_GE(busy, 39);
    EXPECT_LE(busy, 40);
    // Must come before WaitEnded: the thread serving call 1 is blocked in the sink and cannot end
    // until this is set.
    release.set_value();
    server->Close();
    server->WaitEnded();
    close(fds[1]);
}

// Frames the reader takes after the connection closed, with the worker gone already, must not keep the
// channel (and its socket) alive.
TEST(ChannelTest, FramesReadAfterTheCloseLeaveNothingBehind) {
    // The outcome depends on how the reader and Close happen to interleave, so the race is run 50
    // times.
    for (int round = 0; round < 50; ++round) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        std::string frames;
        for (uint32_t object = 1; object <= 64; ++object) {
            vlm::remote::WireWriter release;
            release.U8(static_cast<uint8_t>(vlm::remote::FrameKind::Release));
            release.U32(object);
            const uint32_t length = static_cast<uint32_t>(release.Bytes().size());
            frames += std::string(reinterpret_cast<const char*>(&length), 4) + release.Bytes();
        }
        // The frames are in the socket before the channel starts, so its reader can find work at
        // the very moment Close runs.
        ASSERT_EQ(write(fds[1], frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
        ComPtr<Published> published;
        ASSERT_EQ(vlm::CreateObject(published), S_OK);
        ChannelOptions options;
        options.root = published.Get();
        std::shared_ptr<Channel> server = Channel::Start(fds[0], std::move(options));
        server->Close();
        server->WaitEnded();
        // Once the test's own pointer is reset, the weak pointer expires only if no thread or
        // queued piece of work still holds the channel.
        std::weak_ptr<Channel> gone = server;
        server.reset();
        // The threads let go of it just after they count themselves ended.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!gone.expired() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(gone.expired()) << "round " << round;
        close(fds[1]);
    }
}

// Frames a hostile peer may write; each closes the connection without harm.
TEST(ChannelTest, DamagedFramesCloseTheConnection) {
    auto frame = [](std::string payload) {
        const uint32_t length = static_cast<uint32_t>(payload.size());
        return std::string(reinterpret_cast<const char*>(&length), 4) + payload;
    };
    auto u32 = [](uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    // The strings are built with explicit lengths because they contain zero bytes, at which a C
    // string would end. Each row breaks off or lies at a different point: the first sends a length
    // and no payload, the cut invoke stops where the DISPID should follow, the argument count is
    // 33 against a limit of 32, and the text claims 1000 units with no bytes after the count.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"length over the limit", u32(static_cast<uint32_t>(vlm::remote::kMaxFrameBytes + 1))},
        {"empty frame", u32(0)},
        {"unknown kind", frame("\x09")},
        {"invoke cut short", frame(std::string("\x02", 1) + u32(1) + u32(1))},
        {"too many arguments", frame(std::string("\x02", 1) + u32(1) + u32(1) + u32(1) +
                                     std::string(2, '\0') + u32(vlm::remote::kMaxArgumentsPerCall + 1))},
        {"text longer than the frame",
         frame(std::string("\x02", 1) + u32(1) + u32(1) + u32(1) + std::string(2, '\0') + u32(1) +
               std::string("\x08\x00\x01", 3) + u32(1000))},
        {"array count beyond the frame",
         frame(std::string("\x02", 1) + u32(1) + u32(1) + u32(1) + std::string(2, '\0') + u32(1) +
               std::string("\x08\x20", 2) + u32(0) + u32(0x7FFFFFFF))},
        {"no names", frame(std::string("\x01", 1) + u32(1) + u32(1) + u32(0))},
    };
    for (const auto& [name, bytes] : rows) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ComPtr<Published> published;
        ASSERT_EQ(vlm::CreateObject(published), S_OK);
        ChannelOptions options;
        options.root = published.Get();
        std::shared_ptr<Channel> server = Channel::Start(fds[0], std::move(options));
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << name;
        // The test neither calls Close nor shuts its own end, so this wait returns only because
        // the channel closes itself over the bad frame.
        server->WaitEnded();
        EXPECT_TRUE(server->Closed()) << name;
        close(fds[1]);
    }
}

} // namespace
