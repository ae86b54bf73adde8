// The IMAP engine against peers/imap_scripted_server.py: steps built from text, a logger that keeps
// each Write, and a fixture holding an engine connected to the scripted server.
#pragma once

#include "ScriptedPeer.h"
#include "connectors/SocketConnector.h"
#include "connectors/imap/IMAPConnector.h"
#include "framework/interfaces/DataObjectAccess.h"
#include "framework/tests/DataObjectTestSupport.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace imaptest {

// The greeting or untagged lines, sent at once.
inline std::string Send(std::string_view bytes) {
    return ScriptedPeer::Send(bytes);
}
// The answer to the next command; "@@" stands for its tag.
inline std::string Reply(std::string_view bytes) {
    return "reply:" + ScriptedPeer::Hex(bytes);
}
// Sent at once, one byte per piece.
inline std::string Trickle(std::string_view bytes) {
    return "trickle:" + ScriptedPeer::Hex(bytes);
}
// The answer to the next command line, with no continuation for the literal it announces.
inline std::string Refuse(std::string_view bytes) {
    return "refuse:" + ScriptedPeer::Hex(bytes);
}
// The same answer to each of the next times commands.
inline std::string Repeat(int times, std::string_view bytes) {
    return "repeat:" + std::to_string(times) + ":" + ScriptedPeer::Hex(bytes);
}
// The same answer cut into one-byte pieces.
inline std::string Bytewise(std::string_view bytes) {
    return "bytewise:" + ScriptedPeer::Hex(bytes);
}

inline std::string TextOf(IKVBDataObject* object) {
    CKVBDataObjectAccess access;
    if (!object || FAILED(access.Open(object)))
        return "(no data)";
    return std::string(access.View());
}

// Each Write as "type source|description".
class TestLogger final : public vlm::ComClass<TestLogger, IKVBLogger> {
public:
    HRESULT get_Filename(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Filename(BSTR) override { return E_NOTIMPL; }
    HRESULT Open() override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT Write(LONG type, LONG logId, BSTR source, BSTR description, VARIANT*) override {
        lines.push_back(std::to_string(type) + " " + std::to_string(logId) + " " +
                        vlm::WideToAnsi(std::u16string_view(source, SysStringLen(source))) + "|" +
                        vlm::WideToAnsi(std::u16string_view(description, SysStringLen(description))));
        return S_OK;
    }
    // Every description joined, the way a log file reads.
    std::string All() const {
        std::string all;
        for (const std::string& line : lines)
            all += line.substr(line.find('|') + 1);
        return all;
    }
    std::vector<std::string> lines;
};

class IMAPEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::CreateObject(logger), S_OK);
        ASSERT_EQ(vlm::CreateObject(connector), S_OK);
    }

    // Starts the server with steps and connects the engine to it (source "IMAP Checker", id 7).
    void Start(const std::vector<std::string>& steps) {
        peer = std::make_unique<ScriptedPeer>(steps, "imap_scripted_server.py");
        vlm::Bstr host(u"127.0.0.1");
        connector->put_Timeout(5000);
        connector->Open(nullptr, host.Get(), peer->Port(), 0);
        engine.SetTransport(connector.Get(), logger.Get(), "IMAP Checker", 7);
    }

    // Reads the greeting and checks it; returns its tag.
    std::string Greet() {
        std::string tag;
        EXPECT_EQ(engine.ReadResponse(tag), tag);
        engine.CheckResponse(tag, "greeting");
        return tag;
    }

    // Greets with "* OK ready", sends command and files the answer; returns the command's tag.
    std::string Answer(std::string_view answer, const std::string& command = "FETCH 1 (ALL)\r\n") {
        Start({Send("* OK ready\r\n"), Reply(answer)});
        Greet();
        return engine.SendCommand(command, command);
    }

    // The description of the failure CheckResponse raises; "" when it succeeds.
    std::string CheckFailure(const std::string& tag, std::string_view errorText) {
        try {
            engine.CheckResponse(tag, errorText);
        } catch (const vlm::ComError& e) {
            EXPECT_EQ(e.Error(), E_FAIL);
            return e.what();
        }
        return "";
    }

    // The commands the server received.
    std::string Received() {
        connector->Close();
        return peer->Received();
    }

    vlm::test::ServedDataObject dataObjects;
    ComPtr<TestLogger> logger;
    ComPtr<CKVBSocketConnector> connector;
    IMAPConnector engine;
    std::unique_ptr<ScriptedPeer> peer;
};

} // namespace imaptest
