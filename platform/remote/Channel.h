// One automation connection over a connected stream socket, symmetric: each side lends the other
// objects (the published object as number 1) and calls the other's lent objects through proxies
// (DispatchProxy.h).
//
// A reader thread takes the frames: answers go to the call that waits for them; the peer's calls
// go, in order, to the channel's poster (its own thread unless the options name one, such as a user
// interface's event loop), which runs them and writes the answers. A call waits at most the call
// time-out (RPC_E_TIMEOUT). When the peer ends, sends a damaged or oversized frame, or Close is
// called, the channel closes: waiting and later calls fail with RPC_E_DISCONNECTED, the objects lent
// to the peer are let go (on the poster) and onClosed runs once.
//
// Values that travel: VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_UI4, VT_I8, VT_R4, VT_R8, VT_DATE, VT_CY,
// VT_ERROR, VT_BOOL, VT_UI1, VT_BSTR, VT_DISPATCH (lent), and one-dimensional VT_ARRAY | VT_BSTR;
// a VT_BYREF argument of these travels as its value (the callee's change does not come back).
// Anything else fails the call with DISP_E_BADVARTYPE before it is sent.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/remote/RemoteLimits.h"
#include "platform/remote/Wire.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vlm::remote {

// Runs a call of the peer later, once; calls must run in the order posted.
using CallPoster = std::function<void(std::function<void()>)>;

inline constexpr uint32_t kRootObject = 1;

struct ChannelOptions {
    std::chrono::milliseconds callTimeout{0};   // 0: DefaultCallTimeout()
    std::size_t maxFrameBytes = kMaxFrameBytes; // what the peer may send in one frame
    CallPoster poster;                          // empty: a thread of the channel's own
    IDispatch* root = nullptr;                  // the object the peer reaches as kRootObject
    // The channel closes once no proxy of it and no lent object is left (a client's connection).
    bool closeWhenUnused = false;
    std::function<void()> onClosed;
};

class Channel : public std::enable_shared_from_this<Channel> {
public:
    // Takes the socket over (it is closed with the channel) and starts reading.
    static std::shared_ptr<Channel> Start(int fd, ChannelOptions options);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // A proxy for the peer's object number object.
    HRESULT ProxyFor(uint32_t object, IDispatch** out);

    HRESULT GetIDsOfNames(uint32_t object, LPOLESTR* names, UINT count, DISPID* ids);
    HRESULT Invoke(uint32_t object, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr);
    // The proxy of object is gone: tells the peer (no answer).
    void ProxyReleased(uint32_t object);

    void Close();
    bool Closed() const;
    // Waits until the channel's threads have ended (after Close or the peer's end).
    void WaitEnded();

private:
    struct Pending {
        bool done = false;
        std::string reply;
    };
    explicit Channel(int fd, ChannelOptions options);

    void ReadLoop();
    void WorkLoop();
    void Post(std::function<void()> task);
    void Serve(std::string payload);
    void ServeGetIDsOfNames(uint32_t call, WireReader& reader);
    void ServeInvoke(uint32_t call, WireReader& reader);
    void Answer(const std::string& reply);
    HRESULT Call(const std::string& request, uint32_t call, std::string& reply);
    uint32_t NextCall();

    // Objects lent on the way are noted in lent, so a call that cannot be sent takes them back.
    HRESULT WriteVariant(WireWriter& writer, const VARIANT& value, std::vector<uint32_t>* lent = nullptr);
    bool ReadVariant(WireReader& reader, VARIANT* value);
    ComPtr<IDispatch> LentObject(uint32_t object);
    HRESULT Lend(IDispatch* object, uint32_t& number);
    void TakeBack(const std::vector<uint32_t>& numbers);
    void UseGone();

    const int fd_;
    ChannelOptions options_;
    std::chrono::milliseconds timeout_;

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    bool closed_ = false;
    uint32_t nextCall_ = 1;
    std::map<uint32_t, Pending*> pending_;
    std::map<uint32_t, ComPtr<IDispatch>> lent_;
    uint32_t nextLent_ = kRootObject + 1;
    std::size_t proxies_ = 0;
    std::size_t queued_ = 0;
    std::deque<std::function<void()>> work_;
    std::condition_variable workReady_;
    int threadsRunning_ = 0;
    std::condition_variable threadsEnded_;

    std::mutex writeMutex_;
    std::thread reader_;
    std::thread worker_;

    friend class DispatchProxy;
};

} // namespace vlm::remote
