/*
 * Checks how a password is sealed in an account's stored forms and how the key file behind it is
 * made, kept and refused. The tests save an account, alter the stored bytes or the key file, load
 * again, and then look at the password, the messages on stderr and the file itself. The key file
 * is the state they share: saving an account with a password creates it, so a test that needs one
 * saves first.
 */
#include "accounts/tests/AccountTestSupport.h"
#include "platform/seal/SecretKey.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace account_seal_test {

using namespace vlm::test;
namespace fs = std::filesystem;

namespace {
// Reads in binary, so bytes compare exactly; a file that can't be opened reads as empty.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

// Each test starts without a key.
class AccountSealTest : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        // Removing a key that isn't there is no error.
        fs::remove(vlm::accounts::SecretKeyPath());
    }

    // The name matters: the log is searched for "account Sealed", and its six characters plus the
    // terminator make the 14 bytes counted in the record offset further down.
    static ComPtr<IKVBUser> WithPassword(std::string_view password) {
        ComPtr<IKVBUser> account = NewAccount();
        Put(account.Get(), &IKVBUser::put_Name, "Sealed");
        Put(account.Get(), &IKVBUser::put_Password, password);
        return account;
    }
};

TEST_F(AccountSealTest, TheKeyIsMadeOnlyForAPasswordAndOnlyItsOwnerMayReadIt) {
    const std::string key = vlm::accounts::SecretKeyPath();
    const std::string empty = Saved(NewAccount().Get());
    EXPECT_FALSE(fs::exists(key)) << "an account without a password needs no key";
    // The empty password is still written as a record: the byte array type followed by a length of
    // 0.
    EXPECT_NE(empty.find(Le16(VT_ARRAY | VT_UI1) + Le32(0)), std::string::npos);

    // Called for its side effect, since this save makes the key.
    Saved(WithPassword("pa55word").Get());
    struct stat info {};
    ASSERT_EQ(stat(key.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_EQ(info.st_size, 32);
    const std::string first = FileBytes(key);
    Saved(WithPassword("other").Get());
    EXPECT_EQ(FileBytes(key), first) << "a key once made is kept";
}

TEST_F(AccountSealTest, NoStoredFormHoldsThePasswordInTheClear) {
    // Long enough that no nonce or tag holds it by chance, and with bytes beyond ASCII.
    const std::string password = "correct horse battery st\xc3\xa4ple";
    ComPtr<IKVBUser> account = WithPassword(password);
    const std::string stream = Saved(account.Get());
    const std::string text = SavedText(account.Get());
    // Looks for the word both as single bytes and as UTF-16, because the password could leak in
    // either encoding.
    for (const std::string& stored : {stream, text}) {
        EXPECT_EQ(stored.find("battery"), std::string::npos);
        EXPECT_EQ(stored.find(Utf16("battery")), std::string::npos);
    }
    ComPtr<IKVBUser> loaded = NewAccount();
    ASSERT_EQ(LoadInto(loaded.Get(), stream), S_OK);
    // The full password must come back, including the two bytes beyond ASCII.
    EXPECT_EQ(Text(loaded.Get(), &IKVBUser::get_Password), password);
    EXPECT_NE(Saved(account.Get()), stream) << "each sealing takes a fresh nonce";
}

TEST_F(AccountSealTest, ARecordThatDoesNotOpenIsLoggedLeftEmptyAndWrittenBackAsItWas) {
    const std::string sealed = Saved(WithPassword("pa55word").Get());
    const std::string key = vlm::accounts::SecretKeyPath();
    // Kept so that each case can put the original key back.
    const std::string keyBytes = FileBytes(key);
    // The password record starts after the version and the two text records before it.
    const std::size_t record = 4 + (2 + 4 + 14) + (2 + 4 + 2);
    // The record starts at 4 + 20 + 8 = 32, and its data follows 2 bytes of type and 4 of length.
    // Reading just the lowest length byte works while the sealed data is shorter than 256 bytes;
    // the cast keeps values from 128 up from turning negative.
    const std::size_t recordEnd = record + 6 + static_cast<uint8_t>(sealed[record + 2]);
    // Confirms the computed offset before any bytes are patched there.
    ASSERT_EQ(sealed.substr(record, 2), Le16(VT_ARRAY | VT_UI1));
    std::string flipped = sealed;
    // Changes one bit of the sealed data and leaves type and length intact, so the record still
    // parses and the failure has to come from opening it.
    flipped[record + 6 + 30] ^= 0x01;

    const struct {
        const char* name;
        std::string bytes;
        bool keyGone;
    } cases[] = {
        {"the key is gone", sealed, true},
        {"the record was changed", flipped, false},
        {"the record is too short to be sealed",
         sealed.substr(0, record + 2) + Le32(5) + "\x01\x02\x03\x04\x05" + sealed.substr(recordEnd), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.keyGone)
            fs::remove(key);
        ComPtr<IKVBUser> account = NewAccount();
        testing::internal::CaptureStderr();
        // A password that can't be opened doesn't stop the rest of the account from loading.
        EXPECT_EQ(LoadInto(account.Get(), c.bytes), S_OK);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("account Sealed: the password cannot be opened"), std::string::npos) << log;
        EXPECT_EQ(log.find("pa55word"), std::string::npos);
        EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Password), "");
        // The unopened record is kept behind the empty password and saved byte for byte, so it can
        // be opened again once the right key is back.
        EXPECT_EQ(Saved(account.Get()), c.bytes);
        EXPECT_FALSE(fs::exists(key) && c.keyGone) << "opening never makes a key";

        // A newly set password takes the place of the kept record.
        Put(account.Get(), &IKVBUser::put_Password, "renewed");
        if (c.keyGone) {
            // A new key would leave the records sealed under the lost one unopenable for good.
            ComPtr<IPersistStream> persist;
            ASSERT_EQ(QueryInterfaceTo(account.Get(), persist), S_OK);
            testing::internal::CaptureStderr();
            // The save is refused as a whole, and the message must name the missing key file.
            EXPECT_EQ(persist->Save(StreamOf("").Get(), FALSE), E_FAIL);
            const std::string refusal = testing::internal::GetCapturedStderr();
            EXPECT_NE(refusal.find(key + ": is missing, and passwords sealed under it are kept"),
                      std::string::npos)
                << refusal;
            EXPECT_FALSE(fs::exists(key));
            std::ofstream(key, std::ios::binary) << keyBytes;
            // A newly created file gets its mode from the process's umask; a key that others may
            // read would be refused, so the owner-only mode is set explicitly.
            fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
        }
        // The refused save hasn't lost the new password: the same account now saves, and the
        // password comes back.
        ComPtr<IKVBUser> renewed = NewAccount();
        ASSERT_EQ(LoadInto(renewed.Get(), Saved(account.Get())), S_OK);
        EXPECT_EQ(Text(renewed.Get(), &IKVBUser::get_Password), "renewed");
        // Leaves the original key in place for the next case.
        std::ofstream(key, std::ios::binary | std::ios::trunc) << keyBytes;
    }
}

TEST_F(AccountSealTest, ADamagedKeyFailsTheSaveAndIsNeverReplaced) {
    const std::string key = vlm::accounts::SecretKeyPath();
    // The key's directory may not exist yet, since no save has run in this test.
    fs::create_directories(fs::path(key).parent_path());
    std::ofstream(key, std::ios::binary) << "too short";
    ComPtr<IPersistStream> persist;
    ComPtr<IKVBUser> account = WithPassword("pa55word");
    ASSERT_EQ(QueryInterfaceTo(account.Get(), persist), S_OK);
    testing::internal::CaptureStderr();
    EXPECT_EQ(persist->Save(StreamOf("").Get(), FALSE), E_FAIL);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(key + ": is damaged"), std::string::npos) << log;
    // The damaged file must stay exactly as it was, because replacing it would lose whatever could
    // still be recovered from it.
    EXPECT_EQ(FileBytes(key), "too short");
}

TEST_F(AccountSealTest, AKeyOthersMayReadIsNotUsed) {
    Saved(WithPassword("pa55word").Get());
    const std::string key = vlm::accounts::SecretKeyPath();
    const std::string saved = Saved(WithPassword("pa55word").Get());
    // The three modes are 0604, 0640 and 0620, which is why the log is searched for "mode 06"
    // alone. Write access for the group is refused as well, not just reading.
    for (const fs::perms open : {fs::perms::others_read, fs::perms::group_read, fs::perms::group_write}) {
        fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write | open);
        ComPtr<IKVBUser> account = NewAccount();
        testing::internal::CaptureStderr();
        EXPECT_EQ(LoadInto(account.Get(), saved), S_OK);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(key + ": is open to other users (mode 06"), std::string::npos) << log;
        EXPECT_NE(log.find("chmod 600 " + key), std::string::npos) << log;
        EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Password), "");
    }
    // Once the mode is restored the same bytes open, so the refusals changed neither key nor
    // record.
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    ComPtr<IKVBUser> account = NewAccount();
    ASSERT_EQ(LoadInto(account.Get(), saved), S_OK);
    EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Password), "pa55word");
}

// Forks eight processes that wait at a common gate and then ask for the key together, starting
// with none on disk. Each sends the key it got through its own pipe, and the parent compares them
// all with the file.
TEST_F(AccountSealTest, ProcessesThatMakeTheKeyAtOnceAllEndWithTheSameKey) {
    constexpr int kProcesses = 8;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<std::pair<pid_t, int>> children;
    for (int i = 0; i < kProcesses; ++i) {
        int result[2];
        ASSERT_EQ(pipe(result), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child must drop its copy of the write end, or its own read would never see the
            // end of the pipe.
            close(go[1]);
            char start;
            // The gate opens by being closed: read then returns 0, so just a negative result is an
            // error.
            if (read(go[0], &start, 1) < 0)
                _exit(2);
            vlm::accounts::SecretKey key;
            const bool made =
                vlm::accounts::ReadSecretKey(vlm::accounts::KeyNeed::CreateMissing, key).empty();
            const ssize_t written = write(result[1], key.Data(), vlm::accounts::kSecretKeyBytes);
            // Leaves without running the test framework's cleanup or flushing output buffers
            // copied from the parent.
            _exit(made && written == static_cast<ssize_t>(vlm::accounts::kSecretKeyBytes) ? 0 : 1);
        }
        // With the parent's copy closed, a child that dies before writing ends the read below
        // instead of blocking it.
        close(result[1]);
        children.emplace_back(pid, result[0]);
    }
    close(go[0]);
    close(go[1]); // every child's read returns at once
    std::vector<std::string> keys;
    for (const auto& [pid, fd] : children) {
        std::string bytes(vlm::accounts::kSecretKeyBytes, '\0');
        EXPECT_EQ(read(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        keys.push_back(bytes);
    }
    // Comparing each key with the file also proves the keys equal to one another.
    for (const std::string& key : keys)
        EXPECT_EQ(key, FileBytes(vlm::accounts::SecretKeyPath()));
    for (const auto& entry : fs::directory_iterator(fs::path(vlm::accounts::SecretKeyPath()).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find("secret.key."), std::string::npos)
            << "no temporary key is left behind: " << entry.path();
}

} // namespace account_seal_test
