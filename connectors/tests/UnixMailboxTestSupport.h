// What the mailbox stores' tests share: an account with settings, a mailbox folder per test, an
// independent CRC-32 for the expected identifiers, and Python (mailbox, poplib) as a second opinion.
#pragma once

#include "connectors/stores/EudoraFilter.h"
#include "connectors/stores/UnixMailboxFilter.h"
#include "connectors/tests/BrokerTestSupport.h"
#include "framework/persistence/PropertyArray.h"

#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace mailbox_test {

using namespace broker_test;

// An account whose settings the store reads.
class MailboxAccount final : public vlm::ComClass<MailboxAccount, vlm::DispatchImpl<IKVBUser>> {
public:
    // The property list exists from construction on, so Set and get_CustomProperties use it
    // without a check.
    MailboxAccount() { vlm::CreateObject(properties); }

    // Stores one setting as a string variant under its name. get_CustomProperties hands out this
    // same list, so a setting made here is what a store finds there.
    void Set(const char* name, std::string_view value) {
        vlm::Variant text(BstrOf(value));
        properties->put_ItemByName(BstrOf(name).Get(), *text.Get());
    }

    HRESULT get_Name(BSTR* value) override { return Give(value); }
    HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Account(BSTR* value) override { return Give(value); }
    HRESULT put_Account(BSTR) override { return E_NOTIMPL; }
    // Must stay equal to what MailboxStoreTest::Login sends with PASS. Detach passes the string to
    // the caller, who then has to free it.
    HRESULT get_Password(BSTR* value) override {
        *value = BstrOf("s3cret").Detach();
        return S_OK;
    }
    HRESULT put_Password(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Server(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Server(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Port(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Port(LONG) override { return E_NOTIMPL; }
    HRESULT get_LastChecked(LONG* value) override { return Zero(value); }
    // Succeeds but keeps nothing, so get_LastChecked goes on answering 0. put_ProcessedCount does
    // the same for its count.
    HRESULT put_LastChecked(LONG) override { return S_OK; }
    HRESULT get_ProcessedCount(LONG* value) override { return Zero(value); }
    HRESULT put_ProcessedCount(LONG) override { return S_OK; }
    // Answers the public field, which a test sets directly because put_Flags refuses.
    HRESULT get_Flags(LONG* value) override {
        *value = flags;
        return S_OK;
    }
    HRESULT put_Flags(LONG) override { return E_NOTIMPL; }
    HRESULT get_Dialup(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Dialup(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Timeout(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Timeout(LONG) override { return E_NOTIMPL; }
    HRESULT get_Retry(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Retry(LONG) override { return E_NOTIMPL; }
    HRESULT get_ShedTime1(LONG*) override { return E_NOTIMPL; }
    HRESULT put_ShedTime1(LONG) override { return E_NOTIMPL; }
    HRESULT get_ShedTime2(LONG*) override { return E_NOTIMPL; }
    HRESULT put_ShedTime2(LONG) override { return E_NOTIMPL; }
    HRESULT get_ShedTime3(LONG*) override { return E_NOTIMPL; }
    HRESULT put_ShedTime3(LONG) override { return E_NOTIMPL; }
    HRESULT get_UIDs(IKVBBSTRArray**) override { return E_NOTIMPL; }
    HRESULT put_UIDs(IKVBBSTRArray*) override { return E_NOTIMPL; }
    // QueryInterface adds a reference for the caller, who releases it; the account keeps its own.
    HRESULT get_CustomProperties(IKVBPropertyArray** value) override {
        return properties->QueryInterface(IID_PPV_ARGS(value));
    }
    HRESULT put_CustomProperties(IKVBPropertyArray*) override { return E_NOTIMPL; }
    HRESULT get_LastScheduled(LONG*) override { return E_NOTIMPL; }
    HRESULT put_LastScheduled(LONG) override { return E_NOTIMPL; }

    ComPtr<CKVBPropertyArray> properties;
    LONG flags = 0;

private:
    // Name and account both answer this text, which is also the name Login sends with USER.
    static HRESULT Give(BSTR* value) {
        *value = BstrOf("mailbox").Detach();
        return S_OK;
    }
    static HRESULT Zero(LONG* value) {
        *value = 0;
        return S_OK;
    }
};

// Reads the whole file byte for byte. A file that can't be opened gives an empty string, so a
// caller can't tell a missing file from an empty one.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed when the
// statement ends, and a store opened next sees the full text.
inline void WriteFile(const std::string& path, std::string_view text) {
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The identifier the stores give: prefix, CRC-32 of the Message-Id and Subject values, source length.
inline std::string Uid(std::string_view prefix, std::string_view messageId, std::string_view subject,
                       std::size_t sourceLength) {
    // An empty value counts as 0 without a call to zlib. With prefix "P:", no Message-Id, no
    // Subject and a source of 42 bytes the result is "P:0:0:42".
    auto crc = [](std::string_view value) {
        return value.empty()
                   ? 0ul
                   : crc32(0, reinterpret_cast<const Bytef*>(value.data()), static_cast<uInt>(value.size()));
    };
    return std::string(prefix) + std::to_string(crc(messageId)) + ":" + std::to_string(crc(subject)) + ":" +
           std::to_string(sourceLength);
}

// A session of store class T over a mailbox file in a fresh folder.
template <class T> class MailboxStoreTest : public BrokerTest {
protected:
    // The base class is set up first and torn down last; the folder and the filter live in
    // between.
    void SetUp() override {
        BrokerTest::SetUp();
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // string constant. The name is unique, which keeps tests that run side by side out of each
        // other's files.
        char pattern[] = "/tmp/vlm-mailbox-XXXXXX";
        folder = mkdtemp(pattern);
        // Only the path is set here; the file doesn't exist until a test writes it.
        mailbox = folder + "/inbox";
        vlm::CreateObject(mailboxAccount);
        // The name of the path setting depends on the store class: "MailboxFile" for
        // CKVBEudoraFilter, "File" for any other T.
        mailboxAccount->Set(std::is_same_v<T, CKVBEudoraFilter> ? "MailboxFile" : "File", mailbox);
        ASSERT_EQ(vlm::CreateObject(filter), S_OK);
    }
    // The filter goes first, so that it lets go of the mailbox before the folder under it is
    // deleted.
    void TearDown() override {
        filter.Reset();
        std::filesystem::remove_all(folder);
        BrokerTest::TearDown();
    }

    // Starts a session and logs a raw client in; the answer to PASS.
    std::unique_ptr<RawClient> Login(BrokerServer& server, std::string* answer) {
        server.Start(filter.Get(), mailboxAccount.Get(), nullptr);
        auto client = std::make_unique<RawClient>(server.port);
        // Takes the greeting, which a POP3 server sends unasked, so that each Ask below gets the
        // answer to its own command.
        client->Line();
        client->Ask("USER mailbox");
        *answer = client->Ask("PASS s3cret");
        return client;
    }
    // Login for tests that need it to succeed. A refusal is recorded by EXPECT, and the client is
    // returned all the same.
    std::unique_ptr<RawClient> LoggedIn(BrokerServer& server) {
        std::string answer;
        auto client = Login(server, &answer);
        EXPECT_EQ(answer.rfind("+OK Velmora ", 0), 0u) << answer;
        return client;
    }
    // The text of a RETR answer between its status line and end line.
    static std::string Body(const std::string& answer) {
        // Needs a complete multi-line answer. For "+OK\r\nHi\r\n.\r\n", 12 characters long, start
        // is 5 and the length 12 - 5 - 3 = 4, which leaves "Hi\r\n"; the 3 is the closing dot with
        // its line end. Doubled leading dots stay as they were sent.
        std::size_t start = answer.find("\r\n") + 2;
        return answer.substr(start, answer.size() - start - 3);
    }

    std::string folder;
    std::string mailbox;
    ComPtr<MailboxAccount> mailboxAccount;
    ComPtr<T> filter;
};

} // namespace mailbox_test
