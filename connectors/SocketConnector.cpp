#include "connectors/SocketConnector.h"

#include "connectors/ComErrorDispatch.h"
#include "connectors/OutArguments.h"
#include "connectors/WinSockError.h"
#include "framework/layers/DescriptorText.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/CodePage.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr char16_t kErrorSource[] = u"Connectors.KVBSocketConnector";

constexpr DISPID kReadStringId = 8;
constexpr KVBExtraMember kOutMembers[] = {{u"Read", 6}, {u"Write", 7}, {u"ReadString", kReadStringId}};

// A size hint reserves at most this much: the hint comes from callers and scripts, and the buffer
// grows as data arrives anyway.
constexpr std::size_t kMaxReservedBytes = 64 * 1024;

// The error object of a failure, raised to the caller.
[[noreturn]] void Raise(const std::string& description) {
    ComPtr<ICreateErrorInfo> create;
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(CreateErrorInfo(create.ReleaseAndGetAddressOf())) && SUCCEEDED(create.As(info))) {
        std::u16string source(kErrorSource);
        std::u16string text = vlm::AnsiToWide(description);
        create->SetSource(source.data());
        create->SetDescription(text.data());
        throw vlm::ComError(E_FAIL, info);
    }
    throw vlm::ComError(E_FAIL, description);
}

std::string WithCode(const char* method, const char* problem, int code) {
    char text[160];
    std::snprintf(text, sizeof text, "SocketConnector::%s - %s. Error code %d", method, problem, code);
    return text;
}

[[noreturn]] void RaiseOpen(const std::string& problem, const std::string& host, LONG port) {
    Raise("SocketConnector::Open - " + problem + "\r\nSocketConnector::Open - Connection to [" + host + ":" +
          std::to_string(port) + "] failed");
}

[[noreturn]] void RaiseOpen(const char* problem, int code, const std::string& host, LONG port) {
    RaiseOpen(std::string(problem) + ". Error code: " + std::to_string(code), host, port);
}

BSTR NewBstr(std::string_view ansi) {
    std::u16string wide = vlm::AnsiToWide(ansi);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// A terminator that ends at its only line end: the read is for one line.
bool IsLineTerminator(const std::string& terminator) {
    return !terminator.empty() && terminator.back() == '\n' && terminator.find('\n') == terminator.size() - 1;
}

bool ParseDottedAddress(const std::string& name, in_addr& address) {
    // inet_aton takes the same forms as inet_addr ("127.1", hex and octal parts).
    return inet_aton(name.c_str(), &address) != 0;
}

} // namespace

void CKVBSocketConnector::FinalRelease() {
    if (socket_ != -1)
        ::close(std::exchange(socket_, -1));
}

HRESULT CKVBSocketConnector::Open(BSTR, BSTR bName, LONG lPort, LONG) {
    if (!bName) {
        if (lPort < 0) {
            AdoptSocket(static_cast<int>(-static_cast<int64_t>(lPort)));
            return S_OK;
        }
        if (host_.Empty())
            RaiseOpen("Invalid server name", std::string(), lPort);
        if (lPort != 0)
            AdoptSocket(lPort);
        return S_OK;
    }

    host_ = vlm::Bstr(std::u16string_view(bName, SysStringLen(bName)));
    const std::string host = KVBAnsiText(bName);
    AdoptSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket_ == -1)
        RaiseOpen("Invalid socket handle", WinSockErrorFromErrno(errno), host, lPort);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(lPort));
    if (!ParseDottedAddress(host, address.sin_addr)) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
        if (result != 0 || !found)
            RaiseOpen("Can't get host name", WinSockErrorFromResolver(result), host, lPort);
        address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        RaiseOpen("Can't open connection", WinSockErrorFromErrno(errno), host, lPort);
    return S_OK;
}

void CKVBSocketConnector::AdoptSocket(int handle) {
    // The connector owns what it holds: a handle it lets go of for another is closed, not leaked.
    if (socket_ != -1 && socket_ != handle)
        ::close(socket_);
    socket_ = handle;
    socketTimeout_.reset();
    DropReadAhead();
    // Every write is a whole answer or command, or a large slice of one: holding its tail back until
    // the peer acknowledges the previous segment (Nagle) only adds the peer's delayed-ACK wait to each
    // answer. A handle that is no TCP socket refuses the option, which is harmless.
    if (handle >= 0) {
        const int on = 1;
        setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
}

HRESULT CKVBSocketConnector::Close() {
    if (socket_ == -1)
        return S_OK;
    DropReadAhead();
    if (::close(std::exchange(socket_, -1)) != 0)
        Raise(WithCode("Close", "Can't gracefully close connection", WinSockErrorFromErrno(errno)));
    return S_OK;
}

HRESULT CKVBSocketConnector::get_Timeout(LONG* timeout) {
    if (!timeout)
        return E_POINTER;
    *timeout = timeout_;
    return S_OK;
}

HRESULT CKVBSocketConnector::put_Timeout(LONG timeout) {
    timeout_ = timeout;
    return S_OK;
}

HRESULT CKVBSocketConnector::get_ErrorNo(LONG* errorNo) {
    if (!errorNo)
        return E_POINTER;
    *errorNo = errorNo_;
    return S_OK;
}

HRESULT CKVBSocketConnector::get_ErrorStr(BSTR* errorStr) {
    if (errorStr)
        *errorStr = errorStr_.Copy();
    return S_OK;
}

HRESULT CKVBSocketConnector::Read(unsigned char**, LONG*) {
    return E_NOTIMPL;
}

HRESULT CKVBSocketConnector::Write(unsigned char*, LONG) {
    return E_NOTIMPL;
}

HRESULT CKVBSocketConnector::ReadString(BSTR* bstrData, LONG dwSize, BSTR bstrTerminator) {
    if (socket_ == -1)
        Raise("SocketConnector::ReadString - Invalid socket handle");
    terminator_ = KVBAnsiText(bstrTerminator);
    const std::size_t reserveBytes =
        dwSize > 255 ? std::min(static_cast<std::size_t>(dwSize), kMaxReservedBytes) : 0;
    const std::string result =
        ReadUntilTerminator(bstrTerminator != nullptr, reserveBytes, kPieceBytes, nullptr);
    if (bstrData)
        *bstrData = result.empty() ? nullptr : NewBstr(result);
    return S_OK;
}

void CKVBSocketConnector::ReadThrough(std::string_view terminator, const PieceReader& reader) {
    if (socket_ == -1)
        Raise("SocketConnector::ReadString - Invalid socket handle");
    terminator_ = terminator;
    ReadUntilTerminator(true, 0, kBulkPieceBytes, &reader);
}

std::string CKVBSocketConnector::ReadPiece() {
    if (socket_ == -1)
        Raise("SocketConnector::ReadString - Invalid socket handle");
    return ReadUntilTerminator(false, 0, kBulkPieceBytes, nullptr);
}

namespace socketconnector {

// text.find(terminator, from), anchored on the terminator's first byte that is no line end: a message
// answer's end ("\r\n.\r\n") is then looked for at its dots instead of at every line.
std::size_t FindTerminator(std::string_view text, std::string_view terminator, std::size_t from) {
    if (terminator.empty() || from > text.size() || text.size() - from < terminator.size())
        return text.find(terminator, from);
    const std::size_t anchor = std::min(terminator.find_first_not_of("\r\n"), terminator.size() - 1);
    const std::size_t last = text.size() - terminator.size();
    for (std::size_t at = text.find(terminator[anchor], from + anchor); at != std::string_view::npos;
         at = text.find(terminator[anchor], at + 1)) {
        const std::size_t start = at - anchor;
        if (start > last)
            break;
        if (text[start] == terminator.front() && text.compare(start, terminator.size(), terminator) == 0)
            return start;
    }
    return std::string_view::npos;
}

// Where terminator starts in first + second, looked for from `from` (within first) on; npos when it is
// in neither and not across the two. Only the few bytes where the two meet are copied.
std::size_t FindAcross(std::string_view first, std::string_view second, std::string_view terminator,
                       std::size_t from) {
    const std::size_t at = FindTerminator(first, terminator, from);
    if (at != std::string_view::npos)
        return at;
    const std::size_t overlap = terminator.size() - 1;
    const std::size_t seamFrom =
        std::max(std::min(from, first.size()), first.size() - std::min(first.size(), overlap));
    std::string seam(first.substr(seamFrom));
    seam.append(second.substr(0, overlap));
    const std::size_t inSeam = seam.find(terminator);
    if (inSeam != std::string::npos)
        return seamFrom + inSeam;
    const std::size_t inSecond = FindTerminator(second, terminator, 0);
    return inSecond == std::string_view::npos ? inSecond : first.size() + inSecond;
}

} // namespace socketconnector

std::string CKVBSocketConnector::ReadUntilTerminator(bool untilTerminator, std::size_t reserveBytes,
                                                     std::size_t pieceBytes, const PieceReader* reader) {
    // What the read holds: its text so far, or with a reader only the last bytes a terminator cut
    // between pieces may begin in.
    std::string text;
    // Everything in text before it was searched for the same terminator. A sink that changes the
    // terminator has the text searched again from its start.
    std::size_t searchFrom = 0;
    std::string searched = terminator_;
    // All bytes of this read, for the bound.
    std::size_t taken = 0;
    // The read-ahead comes first, searched like a piece but not handed on again.
    std::string_view piece = ReadAhead();
    bool pieceIsReadAhead = true;
    firstReceiveOfRead_ = true;
    for (;;) {
        taken += piece.size();
        // The terminator is read anew each time: the sinks may have changed it.
        if (searched != terminator_) {
            searched = terminator_;
            searchFrom = 0;
        }
        const bool searching = untilTerminator && !terminator_.empty();
        if (!searching && taken > 0) {
            if (!reader)
                text.append(piece);
            DropReadAhead();
            return text;
        }
        const std::size_t at =
            searching ? socketconnector::FindAcross(text, piece, terminator_, searchFrom) : std::string::npos;
        if (at != std::string::npos) {
            const std::size_t restFrom = at + terminator_.size();
            if (restFrom <= text.size())
                SetReadAhead(std::string_view(text).substr(restFrom), piece);
            else if (pieceIsReadAhead)
                readAheadFrom_ += restFrom - text.size();
            else
                SetReadAhead({}, piece.substr(restFrom - text.size()));
            if (reader)
                return {};
            if (at <= text.size())
                text.resize(at);
            else
                text.append(piece.substr(0, at - text.size()));
            return text;
        }
        if (searching) {
            const std::size_t overlap = terminator_.size() - 1;
            if (!reader) {
                if (text.capacity() < reserveBytes)
                    text.reserve(reserveBytes);
                text.append(piece);
                searchFrom = text.size() - std::min(text.size(), overlap);
            } else if (piece.size() >= overlap) {
                text.assign(piece.substr(piece.size() - overlap));
            } else {
                text.append(piece);
                text.erase(0, text.size() - std::min(text.size(), overlap));
            }
            const std::size_t limit = IsLineTerminator(terminator_) ? kMaxLineBytes : kMaxReadBytes;
            if (taken > limit + terminator_.size()) {
                DropReadAhead();
                Raise("SocketConnector::ReadString - Can't read data. No terminator within " +
                      std::to_string(limit) + " bytes");
            }
        }
        if (pieceIsReadAhead) {
            DropReadAhead();
            pieceIsReadAhead = false;
        }
        // A sink may have closed the connector: the receive would wait on no socket.
        if (socket_ == -1)
            Raise("SocketConnector::ReadString - Invalid socket handle");
        piece = ReceivePiece(pieceBytes, reader);
    }
}

void CKVBSocketConnector::SetReadAhead(std::string_view first, std::string_view second) {
    readAhead_.assign(first);
    readAhead_.append(second);
    readAheadFrom_ = 0;
}

namespace socketconnector {

// NULs become blanks: texts travel NUL-terminated.
void BlankNuls(char* bytes, std::size_t length) {
    char* const end = bytes + length;
    for (char* nul = static_cast<char*>(std::memchr(bytes, '\0', length)); nul;
         nul = static_cast<char*>(std::memchr(nul + 1, '\0', static_cast<std::size_t>(end - nul - 1))))
        *nul = ' ';
}

} // namespace socketconnector

bool CKVBSocketConnector::WaitForData(std::chrono::steady_clock::time_point start) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        int waitMs = -1;
        if (timeout_ < 0) {
            // A negative time-out takes only what is waiting already.
            waitMs = 0;
        } else if (timeout_ != 0) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (elapsed > timeout_)
                return false;
            // One more millisecond, so that a wait that ends without data has passed the time-out.
            waitMs = static_cast<int>(std::min<int64_t>(timeout_ - elapsed + 1, INT_MAX));
        }
        pollfd watched{socket_, POLLIN, 0};
        const int ready = ::poll(&watched, 1, waitMs);
        if (ready > 0)
            return true; // also for a hang-up or an error, which the receive then reports
        if (ready < 0 && errno != EINTR)
            Raise(WithCode("ReadString", "Can't get status", WinSockErrorFromErrno(errno)));
        if (ready == 0 && timeout_ < 0)
            return false;
    }
}

bool CKVBSocketConnector::ApplyReceiveTimeout() {
    // Zero waits without limit, as Timeout 0 does.
    if (socketTimeout_ == timeout_)
        return true;
    const timeval limit{timeout_ / 1000, (timeout_ % 1000) * 1000};
    if (setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
        socketTimeout_.reset();
        return false;
    }
    socketTimeout_ = timeout_;
    return true;
}

std::size_t CKVBSocketConnector::Receive(char* into, std::size_t bytes) {
    const auto start = std::chrono::steady_clock::now();
    // The receive waits itself, under the socket's receive time-out: no poll before data that is
    // there already. A negative time-out takes only what is waiting.
    const int flags = timeout_ < 0 ? MSG_DONTWAIT : 0;
    // Only a read's first receive polls: a peer that drips its answer costs a wake-up per piece,
    // not a poll.
    if (flags == 0 && std::exchange(firstReceiveOfRead_, false) && spinBeforeWaiting_ && spin_.Due())
        if (const std::optional<std::size_t> received = ReceiveSpinning(into, bytes))
            return *received;
    if (flags == 0 && !ApplyReceiveTimeout() && !WaitForData(start))
        Raise("Connection timeout: " + KVBAnsiText(host_.Get()));
    for (;;) {
        const ssize_t received = ::recv(socket_, into, bytes, flags);
        if (received >= 0)
            return static_cast<std::size_t>(received);
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            Raise(WithCode("ReadString", "Can't read data", WinSockErrorFromErrno(errno)));
        // Interrupted, or the socket's time-out (counted in whole clock ticks) or a socket that does
        // not block gave up: the rest of the idle time-out is waited in poll.
        if (!WaitForData(start))
            Raise("Connection timeout: " + KVBAnsiText(host_.Get()));
    }
}

std::optional<std::size_t> CKVBSocketConnector::ReceiveSpinning(char* into, std::size_t bytes) {
    const auto until = std::chrono::steady_clock::now() + KVBReceiveSpin::kSpinLimit;
    // Bytes that were waiting already say nothing of how soon answers come.
    bool waited = false;
    do {
        const ssize_t received = ::recv(socket_, into, bytes, MSG_DONTWAIT);
        if (received >= 0) {
            if (waited)
                spin_.Hit();
            return static_cast<std::size_t>(received);
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return std::nullopt;
        waited = true;
    } while (std::chrono::steady_clock::now() < until);
    spin_.Miss();
    return std::nullopt;
}

std::string_view CKVBSocketConnector::ReceivePiece(std::size_t pieceBytes, const PieceReader* reader) {
    if (receiveBufferBytes_ < pieceBytes) {
        receiveBuffer_ = std::make_unique_for_overwrite<char[]>(pieceBytes);
        receiveBufferBytes_ = pieceBytes;
    }
    const std::size_t received = Receive(receiveBuffer_.get(), pieceBytes);
    if (received == 0)
        Raise(WithCode("ReadString", "Can't read data.\r\nOther side terminated connection", 0));
    socketconnector::BlankNuls(receiveBuffer_.get(), received);
    const std::string_view piece(receiveBuffer_.get(), received);
    if (reader)
        (*reader)(piece);
    FireOnData(piece);
    return piece;
}

void CKVBSocketConnector::FireOnData(std::string_view piece) {
    std::vector<ComPtr<IKVBConnectorEvents>> sinks = Sinks<IKVBConnectorEvents>();
    if (sinks.empty())
        return;
    vlm::Bstr text = vlm::Bstr::Attach(NewBstr(piece));
    for (const ComPtr<IKVBConnectorEvents>& sink : sinks)
        sink->OnData(text.Get());
}

HRESULT CKVBSocketConnector::WriteString(BSTR bstrData) {
    if (socket_ == -1)
        Raise("SocketConnector::WriteString - Invalid socket handle");
    const std::string bytes = KVBAnsiText(bstrData);
    SendBytes("WriteString", bytes.data(), bytes.size());
    return S_OK;
}

HRESULT CKVBSocketConnector::WriteData(VARIANT pData) {
    if (socket_ == -1)
        Raise("SocketConnector::WriteData - Invalid socket handle");
    // Only a byte array is sent: the raw memory of any other value is no data to send.
    SAFEARRAY* array = nullptr;
    if (pData.vt == (VT_ARRAY | VT_UI1))
        array = pData.parray;
    else if (pData.vt == (VT_ARRAY | VT_UI1 | VT_BYREF) && pData.pparray)
        array = *pData.pparray;
    if (!array || SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1)
        Raise("SocketConnector::WriteData - Not a byte array");
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    const int64_t elements = static_cast<int64_t>(upper) - lower + 1;
    if (elements <= 1)
        return S_OK; // the terminating NUL element alone, or nothing
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data)))
        Raise("SocketConnector::WriteData - Not a byte array");
    try {
        SendBytes("WriteData", static_cast<const char*>(data), static_cast<std::size_t>(elements - 1));
    } catch (...) {
        SafeArrayUnaccessData(array);
        throw;
    }
    SafeArrayUnaccessData(array);
    return S_OK;
}

void CKVBSocketConnector::SendBytes(const char* method, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t sent = ::send(socket_, bytes, std::min(length, kSendSliceBytes), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            Raise(WithCode(method, "Can't send data", WinSockErrorFromErrno(errno)));
        }
        bytes += sent;
        length -= static_cast<std::size_t>(sent);
    }
}

HRESULT CKVBSocketConnector::get_Terminator(BSTR* terminator) {
    if (!terminator)
        return E_POINTER;
    *terminator = NewBstr(terminator_);
    return S_OK;
}

HRESULT CKVBSocketConnector::put_Terminator(BSTR terminator) {
    terminator_ = KVBAnsiText(terminator);
    return S_OK;
}

// The caller keeps its BSTR: an [in] argument is never the callee's to free.
HRESULT CKVBSocketConnector::ReservedA(LONG, LONG, BSTR) {
    return E_NOTIMPL;
}

HRESULT CKVBSocketConnector::ReservedB(LONG, LONG, LONG, LONG, LONG, LONG) {
    return E_NOTIMPL;
}

HRESULT CKVBSocketConnector::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
    return KVBExtraIDsOfNames(vlm::DispatchImpl<IKVBConnector>::GetIDsOfNames(iid, names, count, lcid, ids),
                              kOutMembers, names, count, ids);
}

HRESULT CKVBSocketConnector::Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                    VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    return InvokeReportingComError(
        [&] {
            if (KVBIsExtraMember(kOutMembers, id))
                return InvokeOutMember(id, flags, params, result);
            return vlm::DispatchImpl<IKVBConnector>::Invoke(id, iid, lcid, flags, params, result, excepInfo,
                                                            argErr);
        },
        kErrorSource, excepInfo);
}

HRESULT CKVBSocketConnector::InvokeOutMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
    VARIANT* args[3] = {};
    if (id != kReadStringId) {
        const HRESULT hr = KVBMethodArguments(flags, params, 2, args);
        return FAILED(hr) ? hr : E_NOTIMPL; // Read and Write are not implemented
    }
    LONG size = 0;
    vlm::Bstr terminator;
    HRESULT hr = KVBMethodArguments(flags, params, 3, args);
    if (SUCCEEDED(hr))
        hr = KVBLongArgument(*args[1], size);
    if (SUCCEEDED(hr))
        hr = KVBTextArgument(*args[2], terminator);
    if (FAILED(hr))
        return hr;
    vlm::Bstr text;
    ReadString(text.ReleaseAndGetAddressOf(), size, terminator.Get());
    KVBStoreText(*args[0], text);
    if (result) {
        VariantInit(result);
        result->vt = VT_BSTR;
        result->bstrVal = text.Copy();
    }
    return S_OK;
}
