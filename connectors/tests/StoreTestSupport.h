// What the local stores' tests share: a real account of a store kind with its settings, a folder of
// fixture files, and the store's log lines.
#pragma once

#include "accounts/AccountKinds.h"
#include "connectors/stores/StoreLock.h"
#include "connectors/tests/BrokerTestSupport.h"
#include "platform/com/VariantHolder.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

namespace store_test {

using broker_test::BstrOf;

inline void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Bytes as lower-case hex digits.
inline std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

// The hex entry identifier the stand-in MAPI provider gives a path below its profile folder.
inline std::string IdOf(const std::string& relative) {
    return Hex(std::string(4, '\0') + relative);
}

class StoreTest : public broker_test::BrokerTest {
protected:
    void SetUp() override {
        BrokerTest::SetUp();
        folder = home->Path() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }

    // An account of the class clsid with Flags flags and the text settings given.
    static ComPtr<IKVBUser> Account(const CLSID& clsid, LONG flags,
                                    std::initializer_list<std::pair<const char*, std::string>> settings) {
        ComPtr<IKVBUser> made;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(made.ReleaseAndGetAddressOf())),
                  S_OK);
        made->put_Flags(flags);
        made->put_Name(BstrOf("mailbox").Get());
        made->put_Password(BstrOf("s3cret").Get());
        ComPtr<IKVBPropertyArray> props;
        made->get_CustomProperties(props.ReleaseAndGetAddressOf());
        for (const auto& [name, value] : settings)
            props->put_ItemByName(BstrOf(name).Get(), *vlm::Variant(vlm::AnsiToWide(value)));
        return made;
    }

    KVBStoreLog Log() {
        return [this](LONG type, std::string_view text) {
            logged.push_back(std::to_string(type) + " " + std::string(text));
        };
    }

    std::string folder;
    std::vector<std::string> logged;
};

// A store test whose sessions each run a new filter of class Filter; LoggedIn expects loginReply as the
// answer to PASS.
template <class Filter> class FilterSessionTest : public StoreTest {
protected:
    explicit FilterSessionTest(std::string loginReply) : loginReply_(std::move(loginReply)) {}

    // A session of a new filter on server with its answer to PASS.
    std::unique_ptr<broker_test::RawClient> Session(broker_test::BrokerServer& server, IKVBUser* on,
                                                    std::string& answer, ComPtr<Filter>* made = nullptr) {
        ComPtr<Filter> filter;
        EXPECT_EQ(vlm::CreateObject(filter), S_OK);
        filters.push_back(filter);
        if (made)
            *made = filter;
        server.Start(filter.Get(), on, nullptr);
        return broker_test::ClientAfterPass(server.port, "s3cret", answer);
    }
    std::unique_ptr<broker_test::RawClient> LoggedIn(broker_test::BrokerServer& server, IKVBUser* on,
                                                     ComPtr<Filter>* made = nullptr) {
        std::string answer;
        auto client = Session(server, on, answer, made);
        EXPECT_EQ(answer, loginReply_);
        return client;
    }

    // The filters of the test's sessions live as long as the test.
    std::vector<ComPtr<Filter>> filters;

private:
    std::string loginReply_;
};

} // namespace store_test
