/*
 * Carries IDispatch calls both ways over one socket. A caller registers a Pending under its call
 * number, writes a request and waits; the reader thread completes it when the reply comes, and
 * hands the peer's own requests to the worker thread or the poster to be served and answered.
 * Objects sent out stay in lent_ under a number, and numbers received become proxies whose release
 * is reported back. mutex_ guards this state, writeMutex_ keeps frames whole, and served objects
 * are called with neither held. Any malformed request closes the channel.
 */
#include "platform/remote/Channel.h"

#include "platform/com/Bstr.h"
#include "platform/com/VariantHolder.h"
#include "platform/remote/DispatchProxy.h"
#include "platform/remote/RemoteLimits.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vlm::remote {

std::chrono::milliseconds DefaultCallTimeout() {
    // Read once per process, so later changes to the variable have no effect. Text without a
    // leading number parses as 0 and, like a negative value, gives the default; "250" gives 250
    // ms.
    static const std::chrono::milliseconds timeout = [] {
        const char* text = std::getenv("VELMORA_AUTOMATION_TIMEOUT_MS");
        const long value = text ? std::strtol(text, nullptr, 10) : 0;
        return value > 0 ? std::chrono::milliseconds(value) : kDefaultCallTimeout;
    }();
    return timeout;
}

namespace channel {

// The value a VT_BYREF VARIANT points to, borrowed; false for a type that does not travel.
bool Dereferenced(const VARIANT& value, VARIANT& out) {
    VariantInit(&out);
    if (!value.byref)
        return false;
    // Takes the flag off the type: VT_BYREF | VT_I4 is read through plVal and goes out as VT_I4.
    const VARTYPE base = value.vt & ~VT_BYREF;
    out.vt = base;
    switch (base) {
    case VT_I2:
    case VT_BOOL:
        out.iVal = *value.piVal;
        return true;
    case VT_I4:
    case VT_UI4:
    case VT_ERROR:
        out.lVal = *value.plVal;
        return true;
    case VT_I8:
    case VT_CY:
        out.llVal = *value.pllVal;
        return true;
    case VT_R4:
        out.fltVal = *value.pfltVal;
        return true;
    case VT_R8:
    case VT_DATE:
        out.dblVal = *value.pdblVal;
        return true;
    case VT_UI1:
        out.bVal = *value.pbVal;
        return true;
    case VT_BSTR:
        // The string still belongs to the caller's variable, as do the object and array below, so
        // the result must not be passed to VariantClear.
        out.bstrVal = *value.pbstrVal;
        return true;
    case VT_DISPATCH:
        out.pdispVal = *value.ppdispVal;
        return true;
    case VT_ARRAY | VT_BSTR:
        out.parray = *value.pparray;
        return true;
    default:
        return false;
    }
}

void ClearAll(std::vector<VARIANT>& values) {
    for (VARIANT& value : values)
        VariantClear(&value);
}

// The order of the fields is the wire format and must match ReadExcepInfo. The deferred fill-in
// pointer does not travel, so it has to be run beforehand.
void WriteExcepInfo(WireWriter& writer, const EXCEPINFO& info) {
    writer.U16(info.wCode);
    writer.Text(info.bstrSource, SysStringLen(info.bstrSource));
    writer.Text(info.bstrDescription, SysStringLen(info.bstrDescription));
    writer.Text(info.bstrHelpFile, SysStringLen(info.bstrHelpFile));
    writer.U32(info.dwHelpContext);
    writer.U32(static_cast<uint32_t>(info.scode));
}

// On failure the strings read so far stay in info, and the caller has to free them with
// ClearExcepInfo.
bool ReadExcepInfo(WireReader& reader, EXCEPINFO& info) {
    uint32_t context = 0, scode = 0;
    const bool read = reader.U16(info.wCode) && reader.Text(info.bstrSource) &&
                      reader.Text(info.bstrDescription) && reader.Text(info.bstrHelpFile) &&
                      reader.U32(context) && reader.U32(scode);
    info.dwHelpContext = context;
    info.scode = static_cast<SCODE>(scode);
    return read;
}

void ClearExcepInfo(EXCEPINFO& info) {
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    // The reset leaves null strings, so clearing the same structure again frees nothing twice.
    info = EXCEPINFO{};
}

} // namespace channel

Channel::Channel(int fd, ChannelOptions options)
    : fd_(fd), options_(std::move(options)),
      timeout_(options_.callTimeout.count() > 0 ? options_.callTimeout : DefaultCallTimeout()) {
    // The root is lent from the start under a fixed number, so the peer can call it without having
    // been sent a reference.
    if (options_.root)
        lent_[kRootObject] = options_.root;
    // A peer that stops reading cannot hold a writer longer than a call may wait.
    timeval sendLimit{static_cast<time_t>(timeout_.count() / 1000),
                      static_cast<suseconds_t>(timeout_.count() % 1000 * 1000)};
    // A timeout of 1500 ms is set as 1 s and 500000 microseconds.
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
}

// The threads start here and not in the constructor because each holds a shared_ptr to the
// channel. They keep it alive after the last outside reference is dropped, until the connection
// ends or Close is called.
std::shared_ptr<Channel> Channel::Start(int fd, ChannelOptions options) {
    std::shared_ptr<Channel> channel(new Channel(fd, std::move(options)));
    const bool ownWorker = !channel->options_.poster;
    // Set before any thread starts, since each one counts itself down as it ends.
    channel->threadsRunning_ = ownWorker ? 2 : 1;
    channel->reader_ = std::thread([self = channel] { self->ReadLoop(); });
    if (ownWorker)
        channel->worker_ = std::thread([self = channel] { self->WorkLoop(); });
    return channel;
}

// May run on the reader or worker thread when that held the last reference, and a thread cannot
// join itself.
Channel::~Channel() {
    Close();
    for (std::thread* thread : {&reader_, &worker_}) {
        if (!thread->joinable())
            continue;
        if (thread->get_id() == std::this_thread::get_id())
            thread->detach(); // the thread's last reference: it touches nothing after this
        else
            thread->join();
    }
    ::close(fd_);
}

bool Channel::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// The first call does the work and later ones return at once. State is taken out under the lock
// and acted on after it, because released objects and onClosed may call back into the channel. The
// socket is shut down, not closed: this wakes the reader and fails further writes, while the
// descriptor stays reserved until the destructor for threads that still use it.
void Channel::Close() {
    std::map<uint32_t, ComPtr<IDispatch>> lent;
    std::function<void()> onClosed;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        closed_ = true;
        // Wakes the waiting callers with no reply stored, which Call reports as a disconnection.
        for (auto& [call, pending] : pending_)
            pending->done = true;
        lent.swap(lent_);
        onClosed = std::move(options_.onClosed);
    }
    ::shutdown(fd_, SHUT_RDWR);
    answered_.notify_all();
    workReady_.notify_all();
    // Lent objects are let go where the peer's calls ran, a user interface's on its own thread.
    if (options_.poster)
        options_.poster([held = std::move(lent)]() mutable { held.clear(); });
    else
        lent.clear();
    if (onClosed)
        onClosed();
}

// Must not be called on the reader or worker thread, which would wait for its own end. With a
// poster only the reader is counted.
void Channel::WaitEnded() {
    std::unique_lock lock(mutex_);
    threadsEnded_.wait(lock, [&] { return threadsRunning_ == 0; });
}

// Runs until the connection ends or a frame breaks the format; every way out of the loop leads to
// Close.
void Channel::ReadLoop() {
    std::string payload;
    while (ReadFrame(fd_, payload, options_.maxFrameBytes) == FrameRead::Ok) {
        WireReader reader(payload);
        uint8_t kind = 0;
        reader.U8(kind);
        if (kind == static_cast<uint8_t>(FrameKind::Reply)) {
            uint32_t call = 0;
            if (!reader.U32(call))
                break;
            std::lock_guard lock(mutex_);
            // A call that has timed out is no longer in the map, and its late reply is dropped.
            if (auto found = pending_.find(call); found != pending_.end()) {
                // Drops the kind byte and the four bytes of the call number, so that the stored
                // reply begins with the HRESULT.
                found->second->reply = payload.substr(1 + sizeof call);
                found->second->done = true;
                answered_.notify_all();
            }
            continue;
        }
        if (kind == static_cast<uint8_t>(FrameKind::Release)) {
            uint32_t object = 0;
            if (!reader.U32(object) || !reader.AtEnd())
                break;
            {
                // Releases wait in the same queue as calls; a peer that floods it is cut off.
                std::lock_guard lock(mutex_);
                if (queued_ >= kMaxQueuedCalls)
                    break;
                ++queued_;
            }
            // Queued behind the calls that arrived earlier, so that those still find the object.
            Post([this, object] {
                ComPtr<IDispatch> released;
                {
                    std::lock_guard lock(mutex_);
                    --queued_;
                    // The root stays lent until the channel closes, whatever the peer releases.
                    if (object == kRootObject)
                        return;
                    auto found = lent_.find(object);
                    if (found == lent_.end())
                        return;
                    // Taken out under the lock but released after it, since an object's last
                    // release can run code that enters the channel again.
                    released = std::move(found->second);
                    lent_.erase(found);
                }
                released.Reset();
                UseGone();
            });
            continue;
        }
        if (kind != static_cast<uint8_t>(FrameKind::GetIDsOfNames) &&
            kind != static_cast<uint8_t>(FrameKind::Invoke))
            break;
        uint32_t call = 0;
        if (!reader.U32(call))
            break;
        bool flooded = false;
        {
            std::lock_guard lock(mutex_);
            flooded = queued_ >= kMaxQueuedCalls;
            if (!flooded)
                ++queued_;
        }
        // A call has someone waiting for it, so it is refused with an answer where a release would
        // end the connection. This short reply stops after the HRESULT, a form that GetIDsOfNames
        // and Invoke recognise.
        if (flooded) {
            WireWriter busy;
            busy.U8(static_cast<uint8_t>(FrameKind::Reply));
            busy.U32(call);
            busy.U32(static_cast<uint32_t>(RPC_E_SERVERCALL_RETRYLATER));
            Answer(busy.Bytes());
            continue;
        }
        // The whole frame goes along, and Serve reads the kind and call number from its start
        // again.
        Post([this, request = std::move(payload)]() mutable { Serve(std::move(request)); });
        // A moved-from string has unspecified contents; this gives the next read an empty one.
        payload.clear();
    }
    Close();
    std::lock_guard lock(mutex_);
    --threadsRunning_;
    threadsEnded_.notify_all();
}

// Runs the tasks one at a time in the order they were posted. After closing it still empties the
// queue, but requests in it return early from Serve and releases find nothing lent.
void Channel::WorkLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        workReady_.wait(lock, [&] { return closed_ || !work_.empty(); });
        if (work_.empty())
            break;
        std::function<void()> task = std::move(work_.front());
        work_.pop_front();
        lock.unlock();
        task();
        // Destroys what the task captured while the lock is not held.
        task = nullptr;
        lock.lock();
    }
    --threadsRunning_;
    threadsEnded_.notify_all();
}

// The tasks capture a bare this; the shared reference wrapped around them here keeps the channel
// alive until they have run, also in a poster's own queue.
void Channel::Post(std::function<void()> task) {
    std::function<void()> held = [self = shared_from_this(), task = std::move(task)] { task(); };
    if (options_.poster) {
        options_.poster(std::move(held));
        return;
    }
    std::lock_guard lock(mutex_);
    // The worker ends once the channel is closed and its queue empty: a task queued after that would
    // never run, and would hold the channel (and its socket) for good. Nothing is served once closed.
    if (closed_)
        return;
    work_.push_back(std::move(held));
    workReady_.notify_one();
}

// Sends any frame that expects no reply: answers, refusals and releases. A failed write may have
// left part of a frame in the stream, which the peer could not get past, so the channel is closed,
// after writeMutex_ is let go.
void Channel::Answer(const std::string& reply) {
    bool written = false;
    {
        std::lock_guard lock(writeMutex_);
        written = WriteFrame(fd_, reply);
    }
    if (!written)
        Close();
}

void Channel::Serve(std::string payload) {
    {
        std::lock_guard lock(mutex_);
        // Counted down even when closed, to match the increment made in ReadLoop.
        --queued_;
        if (closed_)
            return;
    }
    WireReader reader(payload);
    uint8_t kind = 0;
    uint32_t call = 0;
    // ReadLoop has already read both fields from this same payload, so the results need no check.
    reader.U8(kind);
    reader.U32(call);
    if (kind == static_cast<uint8_t>(FrameKind::GetIDsOfNames))
        ServeGetIDsOfNames(call, reader);
    else
        ServeInvoke(call, reader);
}

void Channel::ServeGetIDsOfNames(uint32_t call, WireReader& reader) {
    uint32_t object = 0, count = 0;
    // The count is checked before it sizes the vectors, so a peer cannot ask for a huge
    // allocation.
    if (!reader.U32(object) || !reader.U32(count) || count == 0 || count > kMaxNamesPerCall)
        return Close();
    std::vector<Bstr> names(count);
    std::vector<LPOLESTR> pointers(count);
    for (uint32_t i = 0; i < count; ++i) {
        BSTR name = nullptr;
        if (!reader.Text(name))
            return Close();
        names[i] = Bstr::Attach(name);
        // names owns the strings and pointers borrows them. A null name becomes an empty one, so
        // the target gets no null pointer.
        pointers[i] = name ? name : const_cast<LPOLESTR>(u"");
    }
    if (!reader.AtEnd())
        return Close();
    // Filled in beforehand, so the reply carries defined ids even when no object has this number.
    // They are sent on failure too, as some names may have been found.
    std::vector<DISPID> ids(count, DISPID_UNKNOWN);
    ComPtr<IDispatch> target = LentObject(object);
    const HRESULT hr = target ? target->GetIDsOfNames(IID_NULL, pointers.data(), count, 0, ids.data())
                              : CO_E_OBJNOTCONNECTED;
    WireWriter reply;
    reply.U8(static_cast<uint8_t>(FrameKind::Reply));
    reply.U32(call);
    reply.U32(static_cast<uint32_t>(hr));
    reply.U32(count);
    for (DISPID id : ids)
        reply.U32(static_cast<uint32_t>(id));
    Answer(reply.Bytes());
}

// Reads the fields in the order Invoke writes them, calls the object and sends back the outcome,
// the exception details, the argument error and the result.
void Channel::ServeInvoke(uint32_t call, WireReader& reader) {
    uint32_t object = 0, id = 0, argumentCount = 0, namedCount = 0;
    uint16_t flags = 0;
    if (!reader.U32(object) || !reader.U32(id) || !reader.U16(flags) || !reader.U32(argumentCount) ||
        argumentCount > kMaxArgumentsPerCall)
        return Close();
    std::vector<VARIANT> arguments(argumentCount);
    // All are initialised before the first is read, so ClearAll can go over the whole vector when
    // reading stops halfway.
    for (VARIANT& argument : arguments)
        VariantInit(&argument);
    std::vector<DISPID> named;
    bool read = true;
    for (uint32_t i = 0; i < argumentCount && read; ++i)
        read = ReadVariant(reader, &arguments[i]);
    read = read && reader.U32(namedCount) && namedCount <= argumentCount;
    for (uint32_t i = 0; read && i < namedCount; ++i) {
        uint32_t namedId = 0;
        read = reader.U32(namedId);
        named.push_back(static_cast<DISPID>(namedId));
    }
    if (!read || !reader.AtEnd()) {
        channel::ClearAll(arguments);
        return Close();
    }
    DISPPARAMS params{arguments.data(), named.data(), argumentCount, namedCount};
    vlm::Variant result;
    EXCEPINFO excepInfo{};
    UINT argErr = 0;
    ComPtr<IDispatch> target = LentObject(object);
    // target holds a reference of its own, so the object outlives the call even if the channel
    // closes meanwhile.
    HRESULT hr = target ? target->Invoke(static_cast<DISPID>(id), IID_NULL, 0, flags, &params, result.Get(),
                                         &excepInfo, &argErr)
                        : CO_E_OBJNOTCONNECTED;
    channel::ClearAll(arguments);
    // Run on this side because the function pointer means nothing to the peer.
    if (excepInfo.pfnDeferredFillIn)
        excepInfo.pfnDeferredFillIn(&excepInfo);
    WireWriter reply;
    reply.U8(static_cast<uint8_t>(FrameKind::Reply));
    reply.U32(call);
    // The result is encoded apart, because the HRESULT stands before it in the frame and can still
    // change while it is encoded.
    WireWriter rest;
    if (HRESULT written = WriteVariant(rest, *result.Get()); FAILED(written) && SUCCEEDED(hr)) {
        // A successful call whose result has a type that does not travel becomes a failure with an
        // empty result, so the reply keeps its full form.
        hr = written;
        rest = WireWriter();
        rest.U16(VT_EMPTY);
    }
    reply.U32(static_cast<uint32_t>(hr));
    reply.U8(hr == DISP_E_EXCEPTION ? 1 : 0);
    if (hr == DISP_E_EXCEPTION)
        channel::WriteExcepInfo(reply, excepInfo);
    channel::ClearExcepInfo(excepInfo);
    reply.U32(argErr);
    Answer(reply.Bytes() + rest.Bytes());
}

uint32_t Channel::NextCall() {
    std::lock_guard lock(mutex_);
    return nextCall_++;
}

// Sends a request and blocks until its reply, the closing of the channel or the timeout. The call
// number must be the one written into the request.
HRESULT Channel::Call(const std::string& request, uint32_t call, std::string& reply) {
    Pending pending;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return RPC_E_DISCONNECTED;
        // Registered before the request is written, since the reply could otherwise arrive before
        // there is a place for it. The map points into this stack frame, so the entry must be
        // erased before returning.
        pending_[call] = &pending;
    }
    bool written = false;
    {
        std::lock_guard lock(writeMutex_);
        written = WriteFrame(fd_, request);
    }
    // Close also marks this call as done, so the wait below ends at once.
    if (!written)
        Close();
    std::unique_lock lock(mutex_);
    const bool done = answered_.wait_for(lock, timeout_, [&] { return pending.done; });
    pending_.erase(call);
    if (!done)
        return RPC_E_TIMEOUT;
    if (pending.reply.empty())
        return RPC_E_DISCONNECTED;
    reply = std::move(pending.reply);
    return S_OK;
}

HRESULT Channel::GetIDsOfNames(uint32_t object, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!names || !ids)
        return E_POINTER;
    if (count == 0 || count > kMaxNamesPerCall)
        return E_INVALIDARG;
    const uint32_t call = NextCall();
    WireWriter request;
    request.U8(static_cast<uint8_t>(FrameKind::GetIDsOfNames));
    request.U32(call);
    request.U32(object);
    request.U32(count);
    for (UINT i = 0; i < count; ++i) {
        const std::u16string_view name = names[i] ? names[i] : u"";
        request.Text(name.data(), static_cast<uint32_t>(name.size()));
    }
    std::string answer;
    if (HRESULT hr = Call(request.Bytes(), call, answer); FAILED(hr))
        return hr;
    WireReader reader(answer);
    uint32_t hr = 0, answered = 0;
    // This is the reply ReadLoop sends when its queue is full: a failure code and nothing after
    // it. A served request goes on with the count, even when it failed.
    if (reader.U32(hr) && reader.AtEnd() && FAILED(static_cast<HRESULT>(hr)))
        return static_cast<HRESULT>(hr); // refused before it was read
    // The peer's count must equal the caller's, which is the length of the ids array.
    if (!reader.U32(answered) || answered != count)
        return RPC_E_INVALID_DATAPACKET;
    for (UINT i = 0; i < count; ++i) {
        uint32_t id = 0;
        if (!reader.U32(id))
            return RPC_E_INVALID_DATAPACKET;
        ids[i] = static_cast<DISPID>(id);
    }
    // A failure from the object is returned after the ids are filled in, so the caller can see
    // which names were unknown.
    return static_cast<HRESULT>(hr);
}

HRESULT Channel::Invoke(uint32_t object, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excepInfo, UINT* argErr) {
    // Stands in for null params, so the code below can treat them as a call without arguments.
    static DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params)
        params = &none;
    if (params->cArgs > kMaxArgumentsPerCall || params->cNamedArgs > params->cArgs)
        return E_INVALIDARG;
    const uint32_t call = NextCall();
    WireWriter request;
    request.U8(static_cast<uint8_t>(FrameKind::Invoke));
    request.U32(call);
    request.U32(object);
    request.U32(static_cast<uint32_t>(id));
    request.U16(flags);
    request.U32(params->cArgs);
    std::vector<uint32_t> lent;
    for (UINT i = 0; i < params->cArgs; ++i)
        if (HRESULT hr = WriteVariant(request, params->rgvarg[i], &lent); FAILED(hr)) {
            // The request is never sent, so the peer will not release the objects lent for its
            // earlier arguments; without this they would stay lent until the channel closes.
            TakeBack(lent);
            if (argErr)
                *argErr = i;
            return hr;
        }
    request.U32(params->cNamedArgs);
    for (UINT i = 0; i < params->cNamedArgs; ++i)
        request.U32(static_cast<uint32_t>(params->rgdispidNamedArgs[i]));
    std::string answer;
    if (HRESULT hr = Call(request.Bytes(), call, answer); FAILED(hr))
        return hr;
    WireReader reader(answer);
    uint32_t hr = 0, error = 0;
    uint8_t hasException = 0;
    EXCEPINFO info{};
    if (reader.U32(hr) && reader.AtEnd() && FAILED(static_cast<HRESULT>(hr)))
        return static_cast<HRESULT>(hr); // refused before it was read
    // The exception details are present only when the flag is set, and must be read even if the
    // caller wants none, to reach the fields after them.
    if (!reader.U8(hasException) || (hasException && !channel::ReadExcepInfo(reader, info)) ||
        !reader.U32(error)) {
        channel::ClearExcepInfo(info);
        return RPC_E_INVALID_DATAPACKET;
    }
    vlm::Variant value;
    // Decoded even when the caller passes no result; value then frees it, including any proxy made
    // for it.
    if (!ReadVariant(reader, value.Get()) || !reader.AtEnd()) {
        channel::ClearExcepInfo(info);
        return RPC_E_INVALID_DATAPACKET;
    }
    // The three strings pass to the caller here; in the other branch they are freed.
    if (excepInfo && hasException)
        *excepInfo = info;
    else
        channel::ClearExcepInfo(info);
    if (argErr)
        *argErr = error;
    if (result)
        value.Detach(result);
    return static_cast<HRESULT>(hr);
}

// The counterpart of ProxyFor. The peer is told to drop its object only while the channel is open,
// as its own Close lets go of everything lent.
void Channel::ProxyReleased(uint32_t object) {
    bool tell = false;
    {
        std::lock_guard lock(mutex_);
        --proxies_;
        tell = !closed_;
    }
    if (tell) {
        WireWriter release;
        release.U8(static_cast<uint8_t>(FrameKind::Release));
        release.U32(object);
        Answer(release.Bytes());
    }
    UseGone();
}

void Channel::UseGone() {
    bool unused = false;
    {
        std::lock_guard lock(mutex_);
        // Both directions must be idle: no proxy to the peer's objects and nothing lent to it. A
        // lent root counts, so a channel with a root never closes this way.
        unused = options_.closeWhenUnused && proxies_ == 0 && lent_.empty();
    }
    if (unused)
        Close();
}

HRESULT Channel::ProxyFor(uint32_t object, IDispatch** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return RPC_E_DISCONNECTED;
        // Counted before the proxy exists, so that a UseGone on another thread cannot close the
        // channel in between. A failed creation takes the count back.
        ++proxies_;
    }
    ComPtr<DispatchProxy> proxy;
    if (HRESULT hr = CreateObject(proxy, shared_from_this(), object); FAILED(hr)) {
        std::lock_guard lock(mutex_);
        --proxies_;
        return hr;
    }
    *out = proxy.Detach();
    return S_OK;
}

// Returns a counted reference, which keeps the object alive after the lock is let go.
ComPtr<IDispatch> Channel::LentObject(uint32_t object) {
    std::lock_guard lock(mutex_);
    auto found = lent_.find(object);
    return found == lent_.end() ? nullptr : found->second;
}

// A null object succeeds with number 0, which the receiver turns back into null. An object lent
// twice gets two numbers, each with a reference of its own, so one release never ends the other
// loan.
HRESULT Channel::Lend(IDispatch* object, uint32_t& number) {
    number = 0;
    if (!object)
        return S_OK;
    std::lock_guard lock(mutex_);
    if (lent_.size() >= kMaxLentObjects)
        return E_OUTOFMEMORY;
    number = nextLent_++;
    lent_[number] = object;
    return S_OK;
}

void Channel::TakeBack(const std::vector<uint32_t>& numbers) {
    // Declared before the lock and so destroyed after it: the objects are released with mutex_
    // free.
    std::vector<ComPtr<IDispatch>> released;
    std::lock_guard lock(mutex_);
    for (uint32_t number : numbers)
        if (auto found = lent_.find(number); found != lent_.end()) {
            released.push_back(std::move(found->second));
            lent_.erase(found);
        }
}

// Writes the type and then its value, following references so that the value itself travels. The
// type is written once nothing can fail any more, so a refused value adds nothing to the writer.
// The numbers of objects lent on the way are added to lent, when given, for TakeBack.
HRESULT Channel::WriteVariant(WireWriter& writer, const VARIANT& value, std::vector<uint32_t>* lent) {
    if (value.vt & VT_BYREF) {
        VARIANT borrowed;
        if ((value.vt & ~VT_BYREF) == VT_VARIANT)
            return value.pvarVal ? WriteVariant(writer, *value.pvarVal, lent) : DISP_E_BADVARTYPE;
        return channel::Dereferenced(value, borrowed) ? WriteVariant(writer, borrowed, lent)
                                                      : DISP_E_BADVARTYPE;
    }
    switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
        writer.U16(value.vt);
        return S_OK;
    case VT_I2:
    case VT_BOOL:
        writer.U16(value.vt);
        writer.U16(static_cast<uint16_t>(value.iVal));
        return S_OK;
    case VT_I4:
    case VT_UI4:
    case VT_ERROR:
        writer.U16(value.vt);
        writer.U32(static_cast<uint32_t>(value.lVal));
        return S_OK;
    case VT_I8:
    case VT_CY:
        writer.U16(value.vt);
        writer.U64(static_cast<uint64_t>(value.llVal));
        return S_OK;
    case VT_R4: {
        uint32_t bits = 0;
        // Copies the bit pattern; a cast would convert the number instead.
        std::memcpy(&bits, &value.fltVal, sizeof bits);
        writer.U16(value.vt);
        writer.U32(bits);
        return S_OK;
    }
    case VT_R8:
    case VT_DATE: {
        uint64_t bits = 0;
        std::memcpy(&bits, &value.dblVal, sizeof bits);
        writer.U16(value.vt);
        writer.U64(bits);
        return S_OK;
    }
    case VT_UI1:
        writer.U16(value.vt);
        writer.U8(value.bVal);
        return S_OK;
    case VT_BSTR:
        writer.U16(value.vt);
        writer.Text(value.bstrVal ? value.bstrVal : nullptr, SysStringLen(value.bstrVal));
        return S_OK;
    case VT_DISPATCH: {
        uint32_t number = 0;
        if (HRESULT hr = Lend(value.pdispVal, number); FAILED(hr))
            return hr;
        if (lent && number)
            lent->push_back(number);
        writer.U16(value.vt);
        writer.U32(number);
        return S_OK;
    }
    case VT_ARRAY | VT_BSTR: {
        SAFEARRAY* array = value.parray;
        // These bounds make a null array travel as an empty one: -1 is below 0, so the count is 0.
        // Bounds 2 to 4 give 3.
        LONG lower = 0, upper = -1;
        if (array && (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
                      FAILED(SafeArrayGetUBound(array, 1, &upper))))
            return DISP_E_BADVARTYPE;
        const uint32_t count = upper >= lower ? static_cast<uint32_t>(upper - lower + 1) : 0;
        BSTR* elements = nullptr;
        if (count > 0 && FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&elements))))
            return DISP_E_BADVARTYPE;
        writer.U16(value.vt);
        writer.U32(static_cast<uint32_t>(lower));
        writer.U32(count);
        for (uint32_t i = 0; i < count; ++i)
            writer.Text(elements[i], SysStringLen(elements[i]));
        if (elements)
            SafeArrayUnaccessData(array);
        return S_OK;
    }
    default:
        return DISP_E_BADVARTYPE;
    }
}

// The reverse of WriteVariant. The types that own memory are set after their value is read or
// created, so a failed value can still be passed to VariantClear.
bool Channel::ReadVariant(WireReader& reader, VARIANT* value) {
    VariantInit(value);
    uint16_t vt = 0;
    if (!reader.U16(vt))
        return false;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
        value->vt = vt;
        return true;
    case VT_I2:
    case VT_BOOL: {
        uint16_t bits = 0;
        if (!reader.U16(bits))
            return false;
        value->vt = vt;
        value->iVal = static_cast<SHORT>(bits);
        return true;
    }
    case VT_I4:
    case VT_UI4:
    case VT_ERROR:
    case VT_R4: {
        uint32_t bits = 0;
        if (!reader.U32(bits))
            return false;
        value->vt = vt;
        // The members of the union share their storage, so copying 32 bits into lVal sets fltVal
        // as well, and VT_R4 needs no case of its own.
        std::memcpy(&value->lVal, &bits, sizeof bits);
        return true;
    }
    case VT_I8:
    case VT_CY:
    case VT_R8:
    case VT_DATE: {
        uint64_t bits = 0;
        if (!reader.U64(bits))
            return false;
        value->vt = vt;
        std::memcpy(&value->llVal, &bits, sizeof bits);
        return true;
    }
    case VT_UI1:
        value->vt = vt;
        return reader.U8(value->bVal);
    case VT_BSTR:
        if (!reader.Text(value->bstrVal))
            return false;
        value->vt = VT_BSTR;
        return true;
    case VT_DISPATCH: {
        uint32_t number = 0;
        if (!reader.U32(number))
            return false;
        value->vt = VT_DISPATCH;
        // Fails when the channel has closed meanwhile, since no proxy is made then.
        return number == 0 || SUCCEEDED(ProxyFor(number, &value->pdispVal));
    }
    case VT_ARRAY | VT_BSTR: {
        uint32_t lower = 0, count = 0;
        // Each element takes at least its one-byte null flag.
        if (!reader.U32(lower) || !reader.U32(count) || count > reader.Remaining())
            return false;
        // The lower bound travels as raw bits, so a bound of -1 is sent as 0xFFFFFFFF and cast
        // back to -1.
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, static_cast<LONG>(lower), count);
        BSTR* elements = nullptr;
        if (!array || FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&elements)))) {
            if (array)
                SafeArrayDestroy(array);
            return false;
        }
        bool read = true;
        // Stops at the first string that cannot be read; the elements after it are still null, as
        // the array was created.
        for (uint32_t i = 0; i < count && read; ++i)
            read = reader.Text(elements[i]);
        // Must come before VariantClear, because an array whose data is still locked cannot be
        // destroyed.
        SafeArrayUnaccessData(array);
        value->vt = VT_ARRAY | VT_BSTR;
        value->parray = array;
        if (!read)
            VariantClear(value);
        return read;
    }
    default:
        return false;
    }
}

} // namespace vlm::remote
