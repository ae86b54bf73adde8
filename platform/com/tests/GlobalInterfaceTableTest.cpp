/*
 * Checks that an object registered in the process-wide interface table under a cookie can be
 * fetched back and is kept alive until that cookie is revoked. Tests make small counted objects,
 * pass them through the table and compare pointers, result codes and reference counts at each
 * step. The fixture shares one table pointer with its tests and ends by requiring that no counted
 * object is left, so each test must revoke what it registers. The last test does the same from
 * several threads at once.
 */
#include "platform/com/GlobalInterfaceTable.h"

#include "platform/atl/ComClass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace global_interface_table_test {

namespace {
struct ITagged : IUnknown {
    static constexpr IID iid = MakeGuid("6B1E0006-5A51-4C1B-9E0E-7E11A1000001");
    virtual int Tag() = 0;
};

// Atomic because the threaded test creates and destroys objects on several threads.
std::atomic<int> alive{0};

class Tagged final : public vlm::ComClass<Tagged, ITagged> {
public:
    explicit Tagged(int tag) : tag_(tag) { ++alive; }
    ~Tagged() override { --alive; }
    int Tag() override { return tag_; }

private:
    int tag_;
};

ComPtr<ITagged> MakeTagged(int tag) {
    ComPtr<Tagged> object;
    EXPECT_EQ(vlm::CreateObject(object, tag), S_OK);
    return ComPtr<ITagged>(object);
}

// Release returns the count left after undoing the AddRef, which is the number of references held
// by others. The answer is steady only while no other thread touches the object.
ULONG RefCount(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

class GlobalInterfaceTableTest : public ::testing::Test {
protected:
    // Runs after the test body's locals are gone, so anything still alive here is held by an entry
    // left in the table.
    void TearDown() override { EXPECT_EQ(alive, 0); }
    ComPtr<IGlobalInterfaceTable> git_ = vlm::GetGlobalInterfaceTable();
};

TEST_F(GlobalInterfaceTableTest, OneTablePerProcess) {
    ASSERT_TRUE(git_);
    EXPECT_EQ(vlm::GetGlobalInterfaceTable(), git_);
    ComPtr<IUnknown> identity;
    EXPECT_EQ(QueryInterfaceTo(git_.Get(), identity), S_OK);
}

TEST_F(GlobalInterfaceTableTest, RegisterGetRevoke) {
    ComPtr<ITagged> object = MakeTagged(7);
    DWORD cookie = 0;
    ASSERT_EQ(git_->RegisterInterfaceInGlobal(object.Get(), ITagged::iid, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    // One reference is the local pointer's and one is the table's; the fetched pointer below makes
    // it three.
    EXPECT_EQ(RefCount(object.Get()), 2u);

    ComPtr<ITagged> fetched;
    ASSERT_EQ(git_->GetInterfaceFromGlobal(cookie, IID_PPV_ARGS(fetched.ReleaseAndGetAddressOf())), S_OK);
    EXPECT_EQ(fetched, object) << "no marshalling: the same pointer";
    EXPECT_EQ(RefCount(object.Get()), 3u);
    fetched = nullptr;

    ComPtr<IUnknown> identity, expectedIdentity;
    ASSERT_EQ(git_->GetInterfaceFromGlobal(cookie, IID_PPV_ARGS(identity.ReleaseAndGetAddressOf())), S_OK);
    ASSERT_EQ(QueryInterfaceTo(object.Get(), expectedIdentity), S_OK);
    EXPECT_EQ(identity, expectedIdentity) << "another IID is answered by QueryInterface";
    identity = nullptr;
    expectedIdentity = nullptr;

    DWORD second = 0;
    ASSERT_EQ(git_->RegisterInterfaceInGlobal(object.Get(), ITagged::iid, &second), S_OK);
    EXPECT_NE(second, cookie);

    EXPECT_EQ(git_->RevokeInterfaceFromGlobal(cookie), S_OK);
    EXPECT_EQ(git_->RevokeInterfaceFromGlobal(second), S_OK);
    EXPECT_EQ(RefCount(object.Get()), 1u);
    // Starts non-null so that the null seen below must have been written by the failing call.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(git_->GetInterfaceFromGlobal(cookie, ITagged::iid, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(git_->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
}

TEST_F(GlobalInterfaceTableTest, RevokeReleasesTheLastReference) {
    DWORD cookie = 0;
    {
        ComPtr<ITagged> object = MakeTagged(1);
        ASSERT_EQ(git_->RegisterInterfaceInGlobal(object.Get(), ITagged::iid, &cookie), S_OK);
    }
    // The local pointer went with its scope, so the table's reference alone keeps the object.
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(git_->RevokeInterfaceFromGlobal(cookie), S_OK);
    EXPECT_EQ(alive, 0);
}

TEST_F(GlobalInterfaceTableTest, InvalidArguments) {
    ComPtr<ITagged> object = MakeTagged(1);
    // A non-zero start shows that the refused registration resets the cookie.
    DWORD cookie = 123;
    EXPECT_EQ(git_->RegisterInterfaceInGlobal(nullptr, ITagged::iid, &cookie), E_INVALIDARG);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(git_->RegisterInterfaceInGlobal(object.Get(), ITagged::iid, nullptr), E_INVALIDARG);
    void* out = nullptr;
    EXPECT_EQ(git_->GetInterfaceFromGlobal(0, ITagged::iid, &out), E_INVALIDARG);
    EXPECT_EQ(git_->RevokeInterfaceFromGlobal(0), E_INVALIDARG);
    ASSERT_EQ(git_->RegisterInterfaceInGlobal(object.Get(), ITagged::iid, &cookie), S_OK);
    EXPECT_EQ(git_->GetInterfaceFromGlobal(cookie, ITagged::iid, nullptr), E_INVALIDARG);
    EXPECT_EQ(git_->RevokeInterfaceFromGlobal(cookie), S_OK);
    // A count of one shows that the registration refused for its null cookie pointer kept no
    // reference.
    EXPECT_EQ(RefCount(object.Get()), 1u);
}

// Each thread registers its own objects and revokes half of them; the rest are fetched and
// revoked by the main thread, as a pointer parked by one thread is used by another.
TEST_F(GlobalInterfaceTableTest, SeveralThreadsShareTheTable) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 300;
    std::mutex mutex;
    std::vector<std::pair<DWORD, int>> parked;
    // Keeps duplicates, so a size differing from that of a plain set exposes a repeated cookie.
    // Revoked cookies are recorded too, so reusing one also fails.
    std::multiset<DWORD> issued;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Unique across threads: thread 2 at i = 5 gets 2 * 300 + 5 = 605.
                int tag = t * kPerThread + i;
                ComPtr<ITagged> object = MakeTagged(tag);
                DWORD cookie = 0;
                // Each comparison adds 0 or 1, gathering the results of all threads for one check
                // after the joins.
                failures += git_->RegisterInterfaceInGlobal(object.Get(), ITagged::iid, &cookie) != S_OK;
                ComPtr<ITagged> fetched;
                failures += git_->GetInterfaceFromGlobal(
                                cookie, IID_PPV_ARGS(fetched.ReleaseAndGetAddressOf())) != S_OK;
                failures += fetched != object;
                // Taken after registering and fetching, so those calls really overlap between
                // threads; it guards the two containers.
                std::lock_guard lock(mutex);
                issued.insert(cookie);
                // Odd rounds revoke, so each thread parks 150 of its 300 objects, 1200 in total.
                if (i % 2)
                    failures += git_->RevokeInterfaceFromGlobal(cookie) != S_OK;
                else
                    parked.emplace_back(cookie, tag);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(issued.count(0), 0u);
    EXPECT_EQ(std::set<DWORD>(issued.begin(), issued.end()).size(), issued.size())
        << "a cookie was issued twice";
    // The threads' own pointers are gone after the joins, so what lives is what the table holds
    // for the parked cookies.
    EXPECT_EQ(alive, static_cast<int>(parked.size()));
    for (auto [cookie, tag] : parked) {
        ComPtr<ITagged> fetched;
        ASSERT_EQ(git_->GetInterfaceFromGlobal(cookie, IID_PPV_ARGS(fetched.ReleaseAndGetAddressOf())), S_OK);
        EXPECT_EQ(fetched->Tag(), tag);
        EXPECT_EQ(git_->RevokeInterfaceFromGlobal(cookie), S_OK);
    }
}
} // namespace

} // namespace global_interface_table_test
