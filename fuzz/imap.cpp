// The IMAP engine's response reader over arbitrary server bytes in arbitrary pieces. The first
// kPieceTableBytes bytes give the sizes of the pieces the connector stand-in hands out (cycled);
// the rest is what the server sends. The engine reads the greeting and then sends LOGIN (its
// password a literal), SELECT and FETCH in turn until the server's bytes run out; every line it
// files keeps its tree whole (each child knows its parent, each literal holds its count of bytes),
// and no line keeps more than the engine's bounds allow.
#include "connectors/imap/IMAPConnector.h"
#include "framework/interfaces/DataObjectAccess.h"
#include "fuzz/ConnectorStandIn.h"
#include "platform/atl/ClassFactory.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"
#include "platform/com/DispatchImpl.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"
#include "vortane/DataObject.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kPieceTableBytes = 8;
// Commands after the greeting: enough to walk many responses, few enough to keep an input quick.
constexpr int kMostCommands = 64;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// Hands out the server's bytes in the pieces the input chose; fails as a closed connection when
// they run out, and swallows what is written until it is closed.
class ConnectorStandIn final : public ConnectorStandInBase<ConnectorStandIn> {
public:
    std::string_view server;
    std::string_view pieceSizes;
    std::size_t pieces = 0;
    bool closed = false;

    HRESULT Close() override {
        closed = true;
        return S_OK;
    }
    HRESULT ReadString(BSTR* data, LONG, BSTR) override {
        if (closed || server.empty())
            throw vlm::ComError(E_FAIL, "SocketConnector::ReadString - Can't read data.");
        std::size_t size = 1;
        if (!pieceSizes.empty())
            size += static_cast<unsigned char>(pieceSizes[pieces++ % pieceSizes.size()]);
        size = std::min(size, server.size());
        // NULs come as blanks from the real connector.
        std::string piece(server.substr(0, size));
        std::replace(piece.begin(), piece.end(), '\0', ' ');
        server.remove_prefix(size);
        const std::u16string wide = vlm::AnsiToWide(piece);
        *data = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        return S_OK;
    }
    HRESULT WriteString(BSTR) override {
        if (closed)
            throw vlm::ComError(E_FAIL, "SocketConnector::WriteString - Invalid socket handle");
        return S_OK;
    }
    HRESULT WriteData(VARIANT) override { return S_OK; }
};

class NullLogger final : public vlm::ComClass<NullLogger, IKVBLogger> {
public:
    HRESULT get_Filename(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Filename(BSTR) override { return E_NOTIMPL; }
    HRESULT Open() override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT Write(LONG, LONG, BSTR, BSTR, VARIANT*) override { return S_OK; }
};

// Walks the tree with its own stack: a deep tree must not be what overflows ours.
void CheckTree(const IMAPResponseItem& line) {
    std::vector<const IMAPResponseItem*> pending{&line};
    std::size_t items = 0;
    while (!pending.empty()) {
        const IMAPResponseItem* item = pending.back();
        pending.pop_back();
        Require(++items <= IMAPConnector::kMaxLineBytes);
        if (item->data) {
            CKVBDataObjectAccess access;
            Require(SUCCEEDED(access.Open(item->data.Get())));
            Require(access.View().size() == static_cast<std::size_t>(item->number));
        }
        for (const auto& child : item->children) {
            Require(child->parent == item);
            pending.push_back(child.get());
        }
    }
}

void CheckLines(const IMAPConnector& engine, const std::string& tag) {
    for (const auto& line : engine.Lines(tag)) {
        Require(line->parent == nullptr);
        Require(!line->tag.empty());
        CheckTree(*line);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ComPtr<vlm::ClassFactory> factory;
    Require(SUCCEEDED(vlm::CreateObject(factory, vlm::ThisModule(), &vlm::CreateInstance<CKVBDataObject>)));
    DWORD cookie = 0;
    Require(SUCCEEDED(CoRegisterClassObject(CLSID_KVBDataObject, static_cast<IClassFactory*>(factory.Get()),
                                            CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)));
    vlm::SetMessageBoxPresenter(
        [](const vlm::MessageBoxRequest& box) { return vlm::DefaultMessageBoxAnswer(box.type); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ComPtr<ConnectorStandIn> connector;
    Require(SUCCEEDED(vlm::CreateObject(connector)));
    connector->pieceSizes = input.substr(0, std::min(size, kPieceTableBytes));
    connector->server = input.substr(connector->pieceSizes.size());
    ComPtr<NullLogger> logger;
    Require(SUCCEEDED(vlm::CreateObject(logger)));

    IMAPConnector engine;
    engine.SetTransport(connector.Get(), logger.Get(), "IMAP Connector", 1);
    try {
        std::string tag;
        const std::string greeting = engine.ReadResponse(tag);
        Require(tag == "VLM0000");
        Require(greeting.empty() || greeting == tag);
        CheckLines(engine, tag);
        try {
            engine.CheckGreeting(tag, "greeting");
        } catch (const vlm::ComError&) {
            // A refused greeting closes the stand-in; the commands below then fail to write.
        }
        for (int i = 0; i < kMostCommands; ++i) {
            std::string sent;
            switch (i % 3) {
            case 0:
                sent = engine.SendLogin("user name", "p\xC3\xA4sswort");
                break;
            case 1:
                sent = engine.SendSelect("INBOX \"2023\"");
                if (!sent.empty())
                    engine.SetSelection(sent, "INBOX");
                break;
            default:
                sent = engine.Command("FETCH 1:%ld (UID RFC822.SIZE)\r\n",
                                      static_cast<long>(engine.FindNumber(engine.SelectionTag(), "EXISTS")));
            }
            CheckLines(engine, sent);
            CheckLines(engine, engine.SelectionTag());
            try {
                engine.CheckResponse(sent, "command");
            } catch (const vlm::ComError&) {
            }
        }
    } catch (const vlm::ComError&) {
        // The server's bytes ran out, or a write after a refused check: the transport's failure.
    }
    return 0;
}
