/*
 * Picks the account a mail client logs in to, decides whether it may be served, and writes its
 * message count back after the session. FindBrokerAccount resolves the USER text, BrokerKindOf
 * maps the account's class to a table row, and BrokerRefusal judges the two together.
 * SaveBrokerCounts later finds the account again by Name in a freshly loaded file, because other
 * sessions may have changed that file meanwhile.
 */
#include "host/broker/BrokerAccount.h"

#include "accounts/AccountFlags.h"
#include "accounts/AccountKinds.h"
#include "accounts/AccountPageValues.h"
#include "framework/interfaces/AccountSetting.h"
#include "framework/text/POP3Words.h"
#include "host/accounts/AccountsFile.h"
#include "platform/com/Persist.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

namespace vlm::host {

namespace {

// Rows are matched by the value of the account CLSID. A row that leaves out the last field does
// not relay the login, so its filter compares the password itself.
constexpr BrokerKind kBrokerKinds[] = {
    {&CLSID_KVBUser, MakeGuid("2B73CDC6-E617-4C68-AACB-9AF539C166D1"), 0, "pop3", true},
    {&CLSID_KVBIMAPAccount, MakeGuid("E18873D9-765C-42D4-99B5-2B005720C50E"), 0, "imap", true},
    {&CLSID_KVBUnixAccount, MakeGuid("F3A65451-0E73-4AF2-B48C-B3EBACCEE237"), kKVBUnixBrokerLogin, "unix"},
    {&CLSID_KVBRFC822Account, MakeGuid("CCF40963-7632-4DAE-8DBC-17581BB45C50"), kKVBRfc822BrokerLogin,
     "rfc822"},
    {&CLSID_KVBEudoraAccount, MakeGuid("020592B4-24D4-410D-A490-CE8808A9277A"), kKVBAccountBrokerLogin,
     "eudora"},
    {&CLSID_KVBOE56Account, MakeGuid("1D100A3D-A489-466B-9C52-6EBE292B0AE9"), kKVBAccountBrokerLogin, "oe"},
    {&CLSID_KVBMAPIAccount, MakeGuid("6D12B6CE-75E9-4E52-B6F2-48AF586DD3C6"), kKVBAccountBrokerLogin, "mapi"},
    {&CLSID_KVBSimpleMAPI, MakeGuid("E56905C8-D276-41D2-8968-F3B3AFBE8BF5"), kKVBAccountBrokerLogin,
     "simplemapi"},
};

// A failed read gives the same empty text as an empty property, so callers that compare texts must
// rule out empty input first.
std::u16string TextOf(IKVBUser* account, HRESULT (IKVBUser::*get)(BSTR*)) {
    Bstr text;
    if (FAILED((account->*get)(text.ReleaseAndGetAddressOf())))
        return {};
    return std::u16string(text.View());
}

// The one account whose property equals name, null when none or several.
ComPtr<IKVBUser> OnlyOne(IKVBUserArray* accounts, HRESULT (IKVBUser::*get)(BSTR*),
                         const std::u16string& name) {
    LONG size = 0;
    accounts->get_Size(&size);
    ComPtr<IKVBUser> found;
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBUser> account;
        if (FAILED(accounts->get_Item(i, account.ReleaseAndGetAddressOf())) || !account ||
            TextOf(account.Get(), get) != name)
            continue;
        // A second match ends the search with null: with two accounts named "ann", neither is
        // chosen.
        if (found)
            return nullptr;
        found = account;
    }
    return found;
}

} // namespace

bool BrokerPasswordMatches(IKVBUser* account, std::string_view passLine) {
    const std::string password = WideToAnsi(TextOf(account, &IKVBUser::get_Password));
    // Without the test for an empty password, a PASS line with an empty argument would equal an
    // account that has none.
    return !password.empty() && KVBPOP3PassArgument(passLine) == password;
}

LONG AccountLimitFlags(IKVBUser* account) {
    return KVBPeekAccountNumber(account, "LimitFlags");
}

ComPtr<IKVBUser> FindBrokerAccount(IKVBUserArray* accounts, std::string_view user) {
    // An empty USER would otherwise match an account whose Name is empty or cannot be read.
    if (!accounts || user.empty())
        return nullptr;
    const std::u16string name = AnsiToWide(user);
    // Two accounts of one Name leave it unanswered: the Account of a third must not stand in for it.
    LONG size = 0;
    accounts->get_Size(&size);
    bool named = false;
    // This pass only asks whether the Name occurs at all and stops at the first hit; OnlyOne then
    // checks that it is unique.
    for (LONG i = 0; i < size && !named; ++i) {
        ComPtr<IKVBUser> account;
        named = SUCCEEDED(accounts->get_Item(i, account.ReleaseAndGetAddressOf())) && account &&
                TextOf(account.Get(), &IKVBUser::get_Name) == name;
    }
    return OnlyOne(accounts, named ? &IKVBUser::get_Name : &IKVBUser::get_Account, name);
}

const BrokerKind* BrokerKindOf(IKVBUser* account) {
    ComPtr<IPersistStream> persist;
    CLSID clsid{};
    // The class is read through IPersistStream, so an account without that interface has no kind.
    if (!account || FAILED(QueryInterfaceTo(account, persist)) || FAILED(persist->GetClassID(&clsid)))
        return nullptr;
    for (const BrokerKind& kind : kBrokerKinds)
        if (*kind.account == clsid)
            return &kind;
    return nullptr;
}

std::string BrokerRefusal(IKVBUser* account, const BrokerKind* kind) {
    // Comes first because loginBit is read through kind below; BrokerKindOf also answers null for
    // a null account, so that case ends here too.
    if (!kind)
        return "its kind has no broker";
    if (!(AccountLimitFlags(account) & KVB_LIMIT_BROKER_MODE))
        return "it is not for use in broker mode";
    LONG flags = 0;
    account->get_Flags(&flags);
    // A kind with loginBit 0, such as "pop3", passes on LimitFlags alone. For the others a failed
    // get_Flags leaves flags at 0 and so refuses.
    if (kind->loginBit && !(flags & kind->loginBit))
        return "it does not let mail clients log in";
    return {};
}

std::string SaveBrokerCounts(const std::string& path, IKVBUser* served, LONG countBefore) {
    LONG count = countBefore, lastChecked = 0;
    served->get_ProcessedCount(&count);
    served->get_LastChecked(&lastChecked);
    // A failed read leaves count at countBefore and ends here as well, without taking the file
    // lock. LastChecked alone is not worth a write: it is saved only along with a changed count.
    if (count == countBefore)
        return {};
    const std::u16string name = TextOf(served, &IKVBUser::get_Name);
    return EditAccountsFile(path, [&](IKVBUserArray* accounts) -> std::string {
        ComPtr<IKVBUser> stored = OnlyOne(accounts, &IKVBUser::get_Name, name);
        // The returned text makes EditAccountsFile leave the file as it was.
        if (!stored)
            return "the account " + WideToAnsi(name) + " is gone from " + path + "; its counts are not kept";
        LONG storedCount = 0;
        stored->get_ProcessedCount(&storedCount);
        // Adds the difference, not the total: if the session went from 10 to 13 while another
        // raised the stored count to 12, the result is 15, where storing 13 would lose the other's
        // two.
        stored->put_ProcessedCount(storedCount + (count - countBefore));
        stored->put_LastChecked(lastChecked);
        return {};
    });
}

} // namespace vlm::host
