// What the local stores' tests share: a real account of a store kind with its settings, a folder of
// fixture files, and the store's log lines.
#pragma once

#include "accounts/AccountKinds.h"
#include "connectors/stores/StoreLock.h"
#include "connectors/tests/BrokerTestSupport.h"
#include "platform/com/VariantHolder.h"

#include <filesystem>
#include <fstream>

namespace store_test {

using broker_test::BstrOf;

inline void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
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

} // namespace store_test
