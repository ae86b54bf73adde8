// What the POP3 client's tests share, against scripted servers and against Dovecot: the host's
// logger served through the module registrator, the components and MIME libraries registered in a
// temporary home (they serve the message objects; broker_test::RegisteredLibrariesTest), a client and
// a connector for each test.
#pragma once

#include "connectors/SocketConnector.h"
#include "connectors/pop3/POP3Client.h"
#include "connectors/tests/BrokerTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pop3client_test {

using broker_test::Ansi;
using broker_test::BstrOf;
using broker_test::TestLogger;
using broker_test::TestRegistrator;
using broker_test::TextOf;

class POP3ClientFixture : public broker_test::RegisteredLibrariesTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RegisteredLibrariesTest::SetUp());
        vlm::CreateObject(registrator);
        KVBSetModuleRegistrator(registrator.Get());
        Fresh();
    }

    // A new logger, client and connector, for each case of a table.
    void Fresh() {
        vlm::CreateObject(logger);
        registrator->logger = logger.Get();
        // Made after the logger is served: the client asks for it when it is created.
        ASSERT_EQ(vlm::CreateObject(client), S_OK);
        ASSERT_EQ(vlm::CreateObject(connector), S_OK);
        // A safety net against a client that waits for more than the server sends; no test measures
        // time with it, they look for its "Connection timeout" in the log.
        connector->put_Timeout(5000);
    }
    void TearDown() override {
        client.Reset();
        connector.Reset();
        RegisteredLibrariesTest::TearDown();
    }

    void Open(int port) {
        vlm::Bstr host(u"127.0.0.1");
        connector->Open(nullptr, host.Get(), port, 0);
    }

    HRESULT Connect(std::string_view user, std::string_view password) {
        return client->Connect(connector.Get(), BstrOf(user).Get(), BstrOf(password).Get(), 7);
    }

    // The description of the error object the last failed call set, "" when there is none.
    static std::string ErrorWords() {
        ComPtr<IErrorInfo> info;
        if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info)
            return {};
        vlm::Bstr words;
        info->GetDescription(words.ReleaseAndGetAddressOf());
        return vlm::WideToAnsi(words.View());
    }

    static ComPtr<IKVBMessage> NewMessage() {
        ComPtr<IKVBMessage> message;
        EXPECT_EQ(CoCreateInstance(CLSID_KVBMessage, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(message.ReleaseAndGetAddressOf())),
                  S_OK);
        return message;
    }

    // The message's full text, "(none)" while nothing was set.
    static std::string TextOfMessage(IKVBMessage* message) {
        ComPtr<IKVBDataObject> full;
        if (FAILED(message->get_FullMessageObject(full.ReleaseAndGetAddressOf())))
            return "(none)";
        return TextOf(full.Get());
    }

    struct Info {
        LONG number = -1;
        std::string uid = "(unset)";
        LONG size = -1;
    };
    Info MessageInfo(LONG index) {
        Info info;
        BSTR uid = nullptr;
        EXPECT_EQ(client->get_MessageInfo(index, &info.number, &uid, &info.size), S_OK);
        if (uid) {
            info.uid = Ansi(uid);
            SysFreeString(uid);
        }
        return info;
    }

    LONG QueueSize() {
        LONG size = -1;
        EXPECT_EQ(client->get_QueueSize(&size), S_OK);
        return size;
    }

    std::vector<std::string> LogLines() const { return logger->Lines(); }

    ComPtr<TestLogger> logger;
    ComPtr<TestRegistrator> registrator;
    ComPtr<CKVBPOP3Client> client;
    ComPtr<CKVBSocketConnector> connector;
};

} // namespace pop3client_test
