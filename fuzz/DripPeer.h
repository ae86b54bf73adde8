// The other end of a socket connector for the fuzz targets that read arbitrary peer bytes: a local
// socket pair whose peer sends its bytes a chunk at a time, the next only once the connector reports
// the last one received, and closes after the last. Chunk sizes come from a table, cycled: one byte
// more than each entry.
#pragma once

#include "connectors/SocketConnector.h"
#include "platform/atl/ComClass.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/win32/CodePage.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

class DripPeer final : public vlm::ComClass<DripPeer, IKVBConnectorEvents> {
public:
    int socket = -1;
    std::string_view rest;
    std::string_view chunkSizes;
    std::size_t chunks = 0;
    // Every byte the connector reported, in order.
    std::string received;

    HRESULT OnData(BSTR data) override {
        received += vlm::WideToAnsi(std::u16string_view(data, SysStringLen(data)));
        SendNext();
        return S_OK;
    }

    void SendNext() {
        if (socket == -1)
            return;
        if (!rest.empty()) {
            std::size_t size = 1;
            if (!chunkSizes.empty())
                size += static_cast<unsigned char>(chunkSizes[chunks++ % chunkSizes.size()]);
            size = std::min(size, rest.size());
            for (std::size_t sent = 0; sent < size;) {
                const ssize_t written = ::write(socket, rest.data() + sent, size - sent);
                if (written <= 0)
                    std::abort();
                sent += static_cast<std::size_t>(written);
            }
            rest.remove_prefix(size);
        }
        if (rest.empty())
            ::close(std::exchange(socket, -1));
    }
};

// Takes a table of at most bytes off the front of input.
inline std::string_view TakeTable(std::string_view& input, std::size_t bytes) {
    const std::string_view table = input.substr(0, std::min(input.size(), bytes));
    input.remove_prefix(table.size());
    return table;
}

// The peer's bytes as the connector hands them on: NULs come as blanks.
inline std::string AsReceived(std::string_view bytes) {
    std::string received(bytes);
    std::replace(received.begin(), received.end(), '\0', ' ');
    return received;
}

// A socket connector on one end of a new pair and a DripPeer sending bytes on the other, its first
// chunk sent; both closed when it goes.
class DripConnection {
public:
    DripConnection(std::string_view bytes, std::string_view chunkSizes) {
        int pair[2];
        Require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
        Require(SUCCEEDED(vlm::CreateObject(connector)));
        Require(SUCCEEDED(connector->Open(nullptr, nullptr, -pair[0], 0)));
        Require(SUCCEEDED(vlm::CreateObject(peer)));
        peer->socket = pair[1];
        peer->rest = bytes;
        peer->chunkSizes = chunkSizes;
        Require(SUCCEEDED(
            connector->FindConnectionPoint(IKVBConnectorEvents::iid, point_.ReleaseAndGetAddressOf())));
        Require(SUCCEEDED(point_->Advise(static_cast<IKVBConnectorEvents*>(peer.Get()), &cookie_)));
        peer->SendNext();
    }
    ~DripConnection() {
        Require(SUCCEEDED(point_->Unadvise(cookie_)));
        connector->Close();
        if (peer->socket != -1)
            ::close(peer->socket);
    }
    DripConnection(const DripConnection&) = delete;
    DripConnection& operator=(const DripConnection&) = delete;

    ComPtr<CKVBSocketConnector> connector;
    ComPtr<DripPeer> peer;

private:
    static void Require(bool condition) {
        if (!condition)
            std::abort();
    }

    ComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};
