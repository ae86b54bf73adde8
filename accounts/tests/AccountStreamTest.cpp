/*
 * Checks how an account is stored and restored in two forms: a binary stream of typed records and
 * a component text of named properties. Binary input is assembled byte by byte from small record
 * builders, loaded into an account made by class id, read back through the getters and saved again
 * for comparison. Because the password is written sealed, its bytes can't be predicted, so the
 * stored form is cut into the parts before and after it, which must match exactly, and the
 * password itself, which is judged by its shape and by loading it again. The remaining tests cover
 * input that fails partway, a setting that isn't kept, and text that still holds a plain password.
 */
#include "accounts/tests/AccountTestSupport.h"

#include "framework/holders/BSTRArray.h"
#include "framework/persistence/PropertyArray.h"
#include "platform/com/VariantHolder.h"

namespace account_stream_test {

using namespace vlm::test;

namespace {

// The length counts bytes, not characters, and includes the two-byte terminator. "joe" gives the
// type, then (3 + 1) * 2 = 8, then six bytes of text and two zero bytes, 14 bytes in all.
std::string TextRecord(std::string_view ascii) {
    return Le16(VT_BSTR) + Le32(static_cast<uint32_t>(ascii.size() + 1) * 2) + Utf16(ascii) + Le16(0);
}
// Six bytes with no length field, since the type fixes the size. The cast keeps a negative value's
// two's complement bits, so -5 is stored as FB FF FF FF.
std::string NumberRecord(int32_t value) {
    return Le16(VT_I4) + Le32(static_cast<uint32_t>(value));
}

// Lets WriteClassStm lay out the class id, so the expected bytes follow the platform's own format
// and not a second copy of it kept here.
std::string ClassBytes(REFCLSID clsid) {
    ComPtr<IStream> stream = StreamOf("");
    WriteClassStm(stream.Get(), clsid);
    return BytesOf(stream.Get());
}

// An object record: the type, the class id and the object's own stream.
std::string ObjectRecord(VARTYPE vt, REFCLSID clsid, IUnknown* object) {
    ComPtr<IPersistStream> persist;
    EXPECT_EQ(QueryInterfaceTo(object, persist), S_OK);
    ComPtr<IStream> stream = StreamOf("");
    EXPECT_EQ(persist->Save(stream.Get(), FALSE), S_OK);
    return Le16(vt) + ClassBytes(clsid) + BytesOf(stream.Get());
}

// The cut on both sides of the password lets a test swap that one record or compare everything
// around it. A sealed record has another length than the plain one, so the tail has to be found
// from the end of a saved stream, not by a fixed offset.
struct StoredAccount {
    std::string head;     // version, Name and Account
    std::string password; // the password's record
    std::string tail;     // Server to CustomProperties
    std::string Bytes() const { return head + password + tail; }
};

} // namespace

class AccountStreamTest : public AccountFixture {
protected:
    // An account as an older stream holds it, its password a plain text record.
    StoredAccount Older() {
        ComPtr<IKVBBSTRArray> uids = CreateByClassId<IKVBBSTRArray>(CLSID_KVBBSTRArray);
        // Receives the position of each item put; the value itself isn't used.
        LONG index = 0;
        uids->put_Item(vlm::Bstr(u"uid-1").Get(), &index);
        uids->put_Item(vlm::Bstr(u"uid-2").Get(), &index);
        ComPtr<IKVBPropertyArray> custom = CreateByClassId<IKVBPropertyArray>(CLSID_KVBPropertyArray);
        custom->put_ItemByName(vlm::Bstr(u"File").Get(), *vlm::Variant(u"/var/mail/joe"));
        custom->put_ItemByName(vlm::Bstr(u"IsConnected").Get(), *vlm::Variant(LONG{1}));
        // The order of these records is the format: they carry no names, so a moved record would
        // land in another setting. The head is 34 bytes: 4 for the version, 16 for "Work" and 14
        // for "joe". The numbers in the tail all differ, so two swapped settings show up in the
        // test.
        return {Le32(0x0710) + TextRecord("Work") + TextRecord("joe"), TextRecord("hunter2-secret"),
                TextRecord("mail.example.org") + NumberRecord(995) + NumberRecord(1234) + NumberRecord(5) +
                    NumberRecord(0x10248) + TextRecord("office\nhome\n") + NumberRecord(60000) +
                    NumberRecord(2) + NumberRecord(-5) + NumberRecord(3) + NumberRecord(946700000) +
                    ObjectRecord(VT_UNKNOWN, CLSID_KVBBSTRArray, uids.Get()) +
                    ObjectRecord(VT_DISPATCH, CLSID_KVBPropertyArray, custom.Get())};
    }

    // S_OK means dirty and S_FALSE means unchanged. Both are success codes, so callers must
    // compare the exact value; SUCCEEDED would accept either.
    static HRESULT IsDirty(IKVBUser* account) {
        ComPtr<IPersistStreamInit> persist;
        EXPECT_EQ(QueryInterfaceTo(account, persist), S_OK);
        return persist->IsDirty();
    }
};

TEST_F(AccountStreamTest, AnOlderStreamLoadsWholeAndSavesBackWithOnlyThePasswordSealed) {
    const StoredAccount older = Older();
    ComPtr<IKVBUser> account = NewAccount(CLSID_KVBUnixAccount);
    // This reference is held to the end of the test, so the first array stays alive and a new one
    // can't reuse its address. Without it the pointer comparison after the load could fail by
    // chance.
    ComPtr<IKVBBSTRArray> firstUids;
    account->get_UIDs(firstUids.ReleaseAndGetAddressOf());

    ASSERT_EQ(LoadInto(account.Get(), older.Bytes()), S_OK);
    EXPECT_EQ(IsDirty(account.Get()), S_FALSE);
    EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Name), "Work");
    EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Account), "joe");
    EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Password), "hunter2-secret");
    EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Server), "mail.example.org");
    EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Dialup), "office\nhome\n");
    // Pairs each getter with the value at its place in the stream, so one loop checks them all.
    const std::pair<HRESULT (IKVBUser::*)(LONG*), LONG> numbers[] = {
        {&IKVBUser::get_Port, 995},           {&IKVBUser::get_LastChecked, 1234},
        {&IKVBUser::get_ProcessedCount, 5},   {&IKVBUser::get_Flags, 0x10248},
        {&IKVBUser::get_Timeout, 60000},      {&IKVBUser::get_Retry, 2},
        {&IKVBUser::get_ShedTime1, -5},       {&IKVBUser::get_ShedTime2, 3},
        {&IKVBUser::get_ShedTime3, 946700000}};
    for (const auto& [get, expected] : numbers)
        EXPECT_EQ(Number(account.Get(), get), expected);

    // The arrays are new objects made from the stream's class ids.
    ComPtr<IKVBBSTRArray> uids;
    ASSERT_EQ(account->get_UIDs(uids.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_NE(uids.Get(), firstUids.Get());
    vlm::Bstr uid;
    // Positions count from zero: item 1 is the second one put.
    EXPECT_EQ(uids->get_Item(1, uid.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(uid.View(), u"uid-2");
    ComPtr<IKVBPropertyArray> custom;
    ASSERT_EQ(account->get_CustomProperties(custom.ReleaseAndGetAddressOf()), S_OK);
    vlm::Variant file;
    EXPECT_EQ(custom->get_ItemByName(vlm::Bstr(u"File").Get(), file.Get()), S_OK);
    EXPECT_EQ(Ansi(file->bstrVal), "/var/mail/joe");

    const std::string saved = Saved(account.Get());
    // Guards the arithmetic below. A shorter result would wrap the unsigned subtractions or make
    // substr throw; the 6 is the password record's type and length, so some content must follow
    // them.
    ASSERT_GT(saved.size(), older.head.size() + older.tail.size() + 6);
    EXPECT_EQ(saved.substr(0, older.head.size()), older.head);
    EXPECT_EQ(saved.substr(saved.size() - older.tail.size()), older.tail);
    // What is left between the unchanged head and tail is the password's record, whatever its
    // length.
    const std::string record =
        saved.substr(older.head.size(), saved.size() - older.head.size() - older.tail.size());
    // The record is now a byte array: two bytes of type, four of length, then exactly that many
    // bytes. A record of 100 bytes would have to state 94.
    EXPECT_EQ(record.substr(0, 2), Le16(VT_ARRAY | VT_UI1));
    EXPECT_EQ(record.substr(2, 4), Le32(static_cast<uint32_t>(record.size() - 6)));
    EXPECT_FALSE(Holds(saved, "hunter2-secret"));
    EXPECT_EQ(IsDirty(account.Get()), S_FALSE) << "Save leaves the dirty flag as it is";

    // A second account has to open the sealed password, which shows that nothing needed for it
    // stays behind in the object that saved it.
    ComPtr<IKVBUser> again = NewAccount(CLSID_KVBUnixAccount);
    ASSERT_EQ(LoadInto(again.Get(), saved), S_OK);
    EXPECT_EQ(Text(again.Get(), &IKVBUser::get_Password), "hunter2-secret");
}

TEST_F(AccountStreamTest, AStreamThatCannotBeTakenWholeStopsWhereItFailsAndLeavesTheAccountDirty) {
    const StoredAccount older = Older();
    std::string newer = older.Bytes();
    // Changes the lowest byte of the little-endian version, turning 0x0710 into 0x0711 and leaving
    // the other records intact, so the version alone causes the refusal.
    newer[0] = 0x11;
    // Each case breaks the stream at another place. Nine bytes of the tail are Server's six-byte
    // header and three bytes of text, so the read ends in the middle of the second character. The
    // wrong password type is a whole, readable record, hence E_FAIL and not a read fault. The last
    // case has two of the version's four bytes.
    const struct {
        const char* name;
        std::string bytes;
        HRESULT expected;
        // Shows how far the load came: "Work" where the failure lies behind Name, empty where the
        // version already stopped it.
        const char* name_after;
    } cases[] = {
        {"a newer version", newer, E_FAIL, ""},
        {"cut inside Server", older.head + older.password + older.tail.substr(0, 9), STG_E_READFAULT, "Work"},
        {"a password of another type", older.head + NumberRecord(7) + older.tail, E_FAIL, "Work"},
        {"no version", "\x10\x07", STG_E_READFAULT, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed load keeps what it had read, so each case needs an account of its own.
        ComPtr<IKVBUser> account = NewAccount();
        EXPECT_EQ(LoadInto(account.Get(), c.bytes), c.expected);
        EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Name), c.name_after);
        EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Server), "");
        EXPECT_EQ(IsDirty(account.Get()), S_OK);
    }
}

TEST_F(AccountStreamTest, LastScheduledIsNotStored) {
    ComPtr<IKVBUser> account = NewAccount();
    EXPECT_EQ(account->put_LastScheduled(77), S_OK);
    // Retry is the control: its arrival proves that the stream was loaded, so the zero in
    // LastScheduled isn't just the result of an empty load.
    EXPECT_EQ(account->put_Retry(4), S_OK);
    ComPtr<IKVBUser> loaded = NewAccount();
    ASSERT_EQ(LoadInto(loaded.Get(), Saved(account.Get())), S_OK);
    EXPECT_EQ(Number(loaded.Get(), &IKVBUser::get_LastScheduled), 0);
    EXPECT_EQ(Number(loaded.Get(), &IKVBUser::get_Retry), 4);
}

TEST_F(AccountStreamTest, ComponentTextKeepsEverySettingAndThePasswordOnlySealed) {
    ComPtr<IKVBUser> account = NewAccount(CLSID_KVBIMAPAccount);
    ASSERT_EQ(LoadInto(account.Get(), Older().Bytes()), S_OK);
    const std::string text = SavedText(account.Get());
    EXPECT_NE(text.find(" SealedPassword='"), std::string::npos) << text;
    // The leading space matters: without it the search would also hit the end of
    // "SealedPassword=".
    EXPECT_EQ(text.find(" Password="), std::string::npos) << text;
    EXPECT_FALSE(Holds(text, "hunter2-secret"));
    // 0x10248 in decimal is 65536 + 584 = 66120. The line end in the pattern rules out a longer
    // number that starts with the same digits.
    EXPECT_NE(text.find(" Flags=66120\r\n"), std::string::npos) << text;

    ComPtr<IKVBUser> loaded = NewAccount(CLSID_KVBIMAPAccount);
    ASSERT_EQ(LoadText(loaded.Get(), text), S_OK);
    EXPECT_EQ(Text(loaded.Get(), &IKVBUser::get_Password), "hunter2-secret");
    EXPECT_EQ(Text(loaded.Get(), &IKVBUser::get_Dialup), "office\nhome\n");
    ComPtr<IKVBBSTRArray> uids;
    ASSERT_EQ(loaded->get_UIDs(uids.ReleaseAndGetAddressOf()), S_OK);
    LONG size = 0;
    uids->get_Size(&size);
    EXPECT_EQ(size, 2);
    vlm::Bstr uid;
    EXPECT_EQ(uids->get_Item(1, uid.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(uid.View(), u"uid-2");
    // The two stores of the same settings differ only in their sealing's random nonce.
    ComPtr<IKVBUser> viaText = NewAccount(CLSID_KVBIMAPAccount);
    ASSERT_EQ(LoadText(viaText.Get(), SavedText(loaded.Get())), S_OK);
    const std::string first = SavedText(loaded.Get());
    const std::string second = SavedText(viaText.Get());
    // Cuts from the property's name up to its line feed, which stays in place. The property must
    // be present, as erase throws when the start isn't found.
    auto withoutSeal = [](std::string text) {
        const std::size_t start = text.find("SealedPassword='");
        return text.erase(start, text.find('\n', start) - start);
    };
    // Equal without the seal and different with it: the settings survive another round through
    // text, while the same password is sealed to new text at each save.
    EXPECT_EQ(withoutSeal(first), withoutSeal(second));
    EXPECT_NE(first, second);
}

TEST_F(AccountStreamTest, APlainPasswordInOlderTextIsTakenAndSealedOnTheNextSave) {
    ComPtr<IKVBUser> account = NewAccount();
    // Port stands after the password, so reading it back shows that the plain form doesn't end the
    // load early. LoadText adds the closing brace that ends the block.
    ASSERT_EQ(LoadText(account.Get(), " Name='Home'\r\n Password='older-plain'\r\n Port=995\r\n"), S_OK);
    EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Password), "older-plain");
    EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Port), 995);
    const std::string text = SavedText(account.Get());
    EXPECT_FALSE(Holds(text, "older-plain"));
    ComPtr<IKVBUser> loaded = NewAccount();
    ASSERT_EQ(LoadText(loaded.Get(), text), S_OK);
    EXPECT_EQ(Text(loaded.Get(), &IKVBUser::get_Password), "older-plain");
}

} // namespace account_stream_test
