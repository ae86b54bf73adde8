/*
 * Exercises the account objects from outside, through their COM interfaces and their registration.
 * One test walks the table of kinds and compares registry entries, defaults and the answers of the
 * persistence and user interface methods; the others take a single kind for aggregation, the
 * default daily time, text values and arrays. Each test makes its own accounts, so none depends on
 * another having run. Several variables are given a value the call must overwrite, or must leave
 * alone, so that a getter which does nothing is noticed.
 */
#include "accounts/tests/AccountTestSupport.h"

#include "framework/holders/BSTRArrayInterface.h"
#include "framework/layers/UserInterface.h"
#include "framework/text/BstrText.h"
#include "platform/atl/ComClass.h"
#include "platform/com/VariantHolder.h"
#include "platform/testing/ScopedTimeZone.h"
#include "platform/win32/Registry.h"

#include <cstdlib>
#include <ctime>

namespace account_object_test {

using namespace vlm::test;

namespace {

// Without a name it reads the key's default value, with one the named value. Failures come back as
// "(no key)" or "(no value)" rather than as empty text, so the "" expected of Programmable can be
// met only by a query that succeeded.
std::string ClassesValue(const std::string& key, const char* name = nullptr) {
    char data[512] = {};
    LONG size = sizeof data;
    if (name) {
        HKEY handle = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
            return "(no key)";
        DWORD type = 0;
        DWORD bytes = sizeof data;
        const LONG result =
            RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
        RegCloseKey(handle);
        return result == ERROR_SUCCESS ? data : "(no value)";
    }
    return RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), data, &size) == ERROR_SUCCESS ? data : "(no key)";
}

// An outer object that aggregates an account and answers its interfaces from it.
class Outer final : public vlm::ComClass<Outer, IPersist> {
public:
    // Passes its own controlling unknown as the outer object and asks for IID_IUnknown, the one
    // interface COM lets an aggregating creator request. What comes back is the inner object's own
    // IUnknown, which doesn't delegate.
    HRESULT FinalConstruct() {
        return CoCreateInstance(CLSID_KVBIMAPAccount, ControllingUnknown(), CLSCTX_INPROC_SERVER,
                                IID_IUnknown, reinterpret_cast<void**>(inner.ReleaseAndGetAddressOf()));
    }
    // Forwards to the inner object's own IUnknown. Asking through one of the account's delegating
    // interfaces would lead straight back to this object and never end.
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) {
        return vlm::QueryInterfaceFrom<>(inner.Get(), riid, ppv);
    }
    // IPersist serves as an interface to ask the outer object for; no test calls this method.
    HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
    // Holds the inner object for as long as the outer one lives.
    ComPtr<IUnknown> inner;
};

} // namespace

using AccountObjectTest = AccountFixture;

TEST_F(AccountObjectTest, EveryKindRegistersUnderBothProgIdsAndStartsWithTheDefaults) {
    for (const KVBAccountKind& kind : kKVBAccountKinds) {
        SCOPED_TRACE(kind.coclass);
        const std::string clsid = vlm::GuidToString(*kind.clsid);
        // Both names must lead to the same class id and carry the same description.
        for (const char* progId : {kind.progId, kind.currentId}) {
            CLSID found{};
            EXPECT_EQ(CLSIDFromProgID(KVBBstrText(progId).Get(), &found), S_OK);
            EXPECT_EQ(found, *kind.clsid);
            EXPECT_EQ(ClassesValue(progId), std::string(kind.coclass) + " Class");
        }
        // currentId is the version-independent name: its CurVer key leads to progId, and the class
        // key lists it as VersionIndependentProgID.
        EXPECT_EQ(ClassesValue(std::string(kind.currentId) + "\\CurVer"), kind.progId);
        const std::string key = "CLSID\\" + clsid;
        EXPECT_EQ(ClassesValue(key), std::string(kind.coclass) + " Class");
        EXPECT_EQ(ClassesValue(key + "\\ProgID"), kind.progId);
        EXPECT_EQ(ClassesValue(key + "\\VersionIndependentProgID"), kind.currentId);
        EXPECT_EQ(ClassesValue(key + "\\Programmable"), "");
        EXPECT_EQ(ClassesValue(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
        EXPECT_EQ(ClassesValue(key + "\\TypeLib"), "{1DE1D913-02C4-4735-A5C8-C5DDFCE364D0}");

        ComPtr<IKVBUser> account = NewAccount(*kind.clsid);
        ASSERT_TRUE(account);
        // The bit of the manual mode (KVBScheduleModeBit(3) is 0x20), so a new account starts
        // without a schedule.
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Flags), 0x20);
        // The default is the same for every kind, so an IMAP account starts with the POP3 port as
        // well.
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Port), 110);
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Timeout), 30000);
        // ShedTime3 isn't compared here because its default depends on the time zone; a test below
        // covers it.
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_ShedTime1), 1);
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_ShedTime2), 1);
        for (auto get : {&IKVBUser::get_LastChecked, &IKVBUser::get_ProcessedCount, &IKVBUser::get_Retry,
                         &IKVBUser::get_LastScheduled})
            EXPECT_EQ(Number(account.Get(), get), 0);
        for (auto get : {&IKVBUser::get_Name, &IKVBUser::get_Account, &IKVBUser::get_Password,
                         &IKVBUser::get_Server, &IKVBUser::get_Dialup})
            EXPECT_EQ(Text(account.Get(), get), "");
        ComPtr<IKVBBSTRArray> uids;
        ComPtr<IKVBPropertyArray> custom;
        ASSERT_EQ(account->get_UIDs(uids.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_EQ(account->get_CustomProperties(custom.ReleaseAndGetAddressOf()), S_OK);
        // Starts at -1 so that a getter which writes nothing can't pass for an empty array.
        LONG size = -1;
        ASSERT_TRUE(uids && custom);
        EXPECT_EQ(uids->get_Size(&size), S_OK);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(custom->get_Size(&size), S_OK);
        // A new MAPI account is marked as a target of the Message Actor; no other kind has a setting.
        const bool mapi = *kind.clsid == CLSID_KVBMAPIAccount;
        EXPECT_EQ(size, mapi ? 1 : 0);
        if (mapi) {
            vlm::Variant marked;
            EXPECT_EQ(custom->get_ItemByName(vlm::Bstr(u"MessageActorFlags").Get(), marked.Get()), S_OK);
            EXPECT_EQ(marked.Type(), VT_I4);
            EXPECT_EQ(marked.Get()->lVal, 127);
        }

        ComPtr<IPersistStreamInit> persist;
        ASSERT_EQ(QueryInterfaceTo(account.Get(), persist), S_OK);
        CLSID own{};
        EXPECT_EQ(persist->GetClassID(&own), S_OK);
        EXPECT_EQ(own, *kind.clsid);
        // S_OK means dirty: a new account counts as unsaved.
        EXPECT_EQ(persist->IsDirty(), S_OK);
        ULARGE_INTEGER max{};
        EXPECT_EQ(persist->GetSizeMax(&max), E_NOTIMPL);
        EXPECT_EQ(persist->InitNew(), S_OK);

        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(account.Get(), ui), S_OK);
        // Any value but 0 would do; it shows that Configure really writes the 0 expected below.
        LONG flags = 7;
        // The other kinds show their sheets (tests/ui).
        if (*kind.clsid == CLSID_KVBUser || *kind.clsid == CLSID_KVBIMAPAccount) {
            EXPECT_EQ(ui->Configure(nullptr, &flags), S_OK);
            EXPECT_EQ(flags, 0);
            // The flags pointer is optional.
            EXPECT_EQ(ui->Configure(nullptr, nullptr), S_OK);
        }
        EXPECT_EQ(ui->GenerateScript(nullptr, 0), E_NOTIMPL);
        EXPECT_EQ(ui->Close(), E_NOTIMPL);
        EXPECT_EQ(ui->GetCommandId(&flags), E_NOTIMPL);
        vlm::Bstr path;
        EXPECT_EQ(ui->GetHelpPath(path.ReleaseAndGetAddressOf()), E_NOTIMPL);
        // A made-up handle, compared but not used. The call must succeed and overwrite it with
        // null, which tells the caller there is no icon.
        HICON icon = reinterpret_cast<HICON>(1);
        EXPECT_EQ(ui->GetIcon(&icon), S_OK);
        EXPECT_EQ(icon, nullptr);
    }
}

// Follows COM's identity rule: whichever interface of the pair is asked for IUnknown, the answer
// must be the outer object's pointer. The account's own properties must still work when reached
// through the outer object.
TEST_F(AccountObjectTest, AnAggregatedAccountAnswersForItsOuterObject) {
    ComPtr<Outer> outer;
    ASSERT_EQ(vlm::CreateObject(outer), S_OK);
    ComPtr<IKVBUser> account;
    ASSERT_EQ(QueryInterfaceTo(outer.Get(), account), S_OK);
    ComPtr<IPersist> persist;
    EXPECT_EQ(QueryInterfaceTo(account.Get(), persist), S_OK) << "the inner object must ask its outer one";
    ComPtr<IUnknown> identity;
    ComPtr<IUnknown> outerIdentity;
    ASSERT_EQ(QueryInterfaceTo(account.Get(), identity), S_OK);
    ASSERT_EQ(QueryInterfaceTo(outer.Get(), outerIdentity), S_OK);
    EXPECT_EQ(identity.Get(), outerIdentity.Get());
    Put(account.Get(), &IKVBUser::put_Name, "inside");
    EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Name), "inside");

    // Names an outer object but asks for IKVBUser instead of IUnknown, which the aggregation rule
    // forbids, since the outer object needs the inner one's own IUnknown. The creation must be
    // refused.
    IUnknown* plain = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_KVBUser, outer->ControllingUnknown(), CLSCTX_INPROC_SERVER,
                               IKVBUser::iid, reinterpret_cast<void**>(&plain)),
              CLASS_E_NOAGGREGATION);
}

// The value is in seconds since 1970 UTC, and 946684800 is 2000-01-01 00:00 UTC. New York's
// midnight comes five hours later, 946684800 + 18000 = 946702800; Sydney's comes ten hours
// earlier, 946684800 - 36000 = 946648800.
TEST_F(AccountObjectTest, TheDailyCheckTimeIsMidnightOfTheYear2000InLocalStandardTime) {
    struct Zone {
        const char* tz;
        LONG expected;
    };
    // Sydney keeps summer time in January: standard time there is UTC+10, not the +11 of that day.
    const Zone zones[] = {
        {"UTC", 946684800},
        {"America/New_York", 946684800 + 5 * 3600},
        {"Australia/Sydney", 946684800 - 10 * 3600},
    };
    for (const Zone& zone : zones) {
        SCOPED_TRACE(zone.tz);
        // Set before the account is made, so that the default is worked out in this zone.
        vlm::testing::ScopedTimeZone scoped(zone.tz);
        EXPECT_EQ(Number(NewAccount().Get(), &IKVBUser::get_ShedTime3), zone.expected);
    }
}

TEST_F(AccountObjectTest, TextPropertiesKeepTheirTextUpToTheFirstNulAndNullStaysNull) {
    ComPtr<IKVBUser> account = NewAccount();
    // A null result pointer is accepted and reported as success.
    EXPECT_EQ(account->get_Name(nullptr), S_OK);

    const char16_t withNul[] = u"front\0back";
    // The explicit length of 10 (5 + 1 + 4) carries the NUL and the tail into the string; taken as
    // a C string, the text would already end at "front" and test nothing.
    vlm::Bstr cut(std::u16string_view(withNul, 10));
    EXPECT_EQ(account->put_Server(cut.Get()), S_OK);
    vlm::Bstr server;
    EXPECT_EQ(account->get_Server(server.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(server.View(), u"front");

    EXPECT_EQ(account->put_Dialup(nullptr), S_OK);
    vlm::Bstr dialup(u"not null");
    EXPECT_EQ(account->get_Dialup(dialup.ReleaseAndGetAddressOf()), S_OK);
    // Compared as a pointer, because a null BSTR and an empty one read alike as text.
    EXPECT_EQ(dialup.Get(), nullptr);

    // The getter hands out a copy: the stored text handed back to the setter is kept.
    vlm::Bstr copy;
    EXPECT_EQ(account->get_Server(copy.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_NE(copy.Get(), server.Get());
    EXPECT_EQ(account->put_Server(copy.Get()), S_OK);
    EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Server), "front");
}

// Arrays are passed by reference, unlike texts: the getter returns the very object that was set.
TEST_F(AccountObjectTest, ArraysAreHandedOutAndReplaced) {
    ComPtr<IKVBUser> account = NewAccount();
    ComPtr<IKVBBSTRArray> other = CreateByClassId<IKVBBSTRArray>(CLSID_KVBBSTRArray);
    EXPECT_EQ(account->put_UIDs(other.Get()), S_OK);
    ComPtr<IKVBBSTRArray> got;
    EXPECT_EQ(account->get_UIDs(got.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(got.Get(), other.Get());

    EXPECT_EQ(account->put_UIDs(nullptr), S_OK);
    // A marker that is compared and not dereferenced. With no array set, the getter answers S_OK
    // and leaves the pointer alone, so a caller must clear its pointer beforehand and can't rely
    // on the result code.
    IKVBBSTRArray* untouched = reinterpret_cast<IKVBBSTRArray*>(0x1);
    EXPECT_EQ(account->get_UIDs(&untouched), S_OK);
    EXPECT_EQ(untouched, reinterpret_cast<IKVBBSTRArray*>(0x1));
}

} // namespace account_object_test
