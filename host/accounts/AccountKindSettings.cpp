#include "host/accounts/AccountKindSettings.h"

#include "accounts/AccountFlags.h"
#include "accounts/AccountKinds.h"
#include "accounts/AccountPageValues.h"
#include "platform/com/Persist.h"

#include <iterator>

namespace vlm::host {

namespace {

constexpr AccountKey kSharedKeys[] = {
    {"LimitFlags", true, 0,
     KVB_LIMIT_RECONNECT_MESSAGES | KVB_LIMIT_RECONNECT_TIME | KVB_LIMIT_BROKER_MODE |
         KVB_LIMIT_WAIT_FOR_QUEUE},
    {"LimitMessages", true, 0, static_cast<LONG>(kKVBLimitMessageCounts.size()) - 1},
    {"LimitTime", true, 0, static_cast<LONG>(kKVBLimitTimeSeconds.size()) - 1},
};

constexpr AccountFlagBit kSharedBits[] = {
    {kKVBAccountDetailedLog, "detailed log: kept for the account pages; nothing reads it"},
    {kKVBAccountCheckMinutes, "checked every ShedTime1"},
    {kKVBAccountCheckHours, "checked every ShedTime2 hours"},
    {kKVBAccountCheckDaily, "checked daily at ShedTime3"},
    {kKVBAccountCheckManually,
     "checked manually: not by check --loop (the first of 0x8, 0x10, 0x40, 0x20 set counts)"},
};

// PendingRemovals is velmora check's own (host/check/PendingRemovals.h).
constexpr AccountKey kPop3Keys[] = {{"IsConnected", true, 0, 1}, {"PendingRemovals", false}};
constexpr AccountKey kImapKeys[] = {{"IsConnected", true, 0, 1},
                                    {"CheckFolder", true, 0, 1},
                                    {"CheckSubFolders", true, 0, 1},
                                    {"IMAPFolder", false},
                                    {"PendingRemovals", false}};
constexpr AccountKey kUnixKeys[] = {{"File", false}, {"CustomLock", false}, {"LockFiles", false}};
constexpr AccountKey kRfc822Keys[] = {
    {"Directory", false}, {"Mask", false}, {"CustomLock", false}, {"LockFiles", false}};
constexpr AccountKey kEudoraKeys[] = {{"MailboxFile", false},    {"MailboxName", false},
                                      {"CustomFile", false},     {"CustomDir", false},
                                      {"CheckFile", true, 0, 1}, {"CheckDir", true, 0, 1}};
constexpr AccountKey kOutlookExpressKeys[] = {{"Folder", false},
                                              {"FolderFile", false},
                                              {"FolderDir", false},
                                              {"Identity", false},
                                              {"CustomFile", false},
                                              {"CustomDir", false},
                                              {"CheckCustomFile", true, 0, 1},
                                              {"CheckSubFolders", true, 0, 1},
                                              {"CheckCustomDir", true, 0, 1}};
constexpr AccountKey kMapiKeys[] = {
    {"ClientName", false},      {"ClientDLL", false},     {"ProfileName", false},
    {"ProfilePassword", false}, {"ProfileDomain", false}, {"MAPIStorage", false},
    {"MAPIStorageID", false},   {"MAPIFolder", false},    {"MAPIFolderID", false}};
constexpr AccountKey kSimpleMapiKeys[] = {
    {"ClientName", false}, {"ProfileName", false}, {"ProfilePassword", false}};

constexpr char kBrokerLogin[] = "mail clients may log in through the broker";

constexpr AccountFlagBit kPop3Bits[] = {
    {kKVBAccountRemoveMessages, "remove messages from the server"},
    {kKVBAccountNewMessagesOnly, "process every message again (clear: only new ones)"},
};
constexpr AccountFlagBit kImapBits[] = {
    {kKVBAccountRemoveMessages, "remove messages from the server"},
    {kKVBAccountNewMessagesOnly, "process only new messages"},
    {kKVBImapUnreadOnly, "only unread messages"},
    {kKVBImapFlaggedOnly, "only flagged messages"},
    {kKVBImapAnsweredOnly, "only answered messages"},
};
constexpr AccountFlagBit kUnixBits[] = {
    {kKVBAccountRemoveMessages, "remove messages after processing"},
    {kKVBAccountNewMessagesOnly, "process only new messages"},
    {kKVBUnixCustomLock, "use the CustomLock lock file"},
    {kKVBUnixBrokerLogin, kBrokerLogin},
};
constexpr AccountFlagBit kRfc822Bits[] = {
    {kKVBAccountRemoveMessages, "remove messages after processing"},
    {kKVBAccountNewMessagesOnly, "process only new messages"},
    {kKVBRfc822Mask, "read only the files that match Mask"},
    {kKVBRfc822CustomLock, "use the CustomLock lock file"},
    {kKVBRfc822BrokerLogin, kBrokerLogin},
};
constexpr AccountFlagBit kMailboxBits[] = {
    {kKVBAccountNewMessagesOnly, "process only new messages"},
    {kKVBAccountBrokerLogin, kBrokerLogin},
};
constexpr AccountFlagBit kMapiBits[] = {
    {kKVBAccountNewMessagesOnly, "process only new messages"},
    {kKVBMapiUnreadOnly, "only unread messages"},
    {kKVBMapiIncludeAttachments, "include attachments"},
    {kKVBMapiProfilePassword, "log on with ProfilePassword"},
    {kKVBMapiProfileName, "log on with ProfileName"},
    {kKVBMapiProfileDomain, "choose the folder with ProfileDomain"},
    {kKVBAccountBrokerLogin, kBrokerLogin},
};
constexpr AccountFlagBit kSimpleMapiBits[] = {
    {kKVBAccountRemoveMessages, "remove messages after processing"},
    {kKVBAccountNewMessagesOnly, "process only new messages"},
    {kKVBMapiUnreadOnly, "only unread messages"},
    {kKVBMapiIncludeAttachments, "include attachments"},
    {kKVBMapiProfilePassword, "log on with ProfilePassword"},
    {kKVBMapiProfileName, "log on with ProfileName"},
    {kKVBAccountBrokerLogin, kBrokerLogin},
};

// The port the IMAP sheet's "Use Default" gives.
constexpr LONG kImapPort = 143;

// In kKVBAccountKinds' order. Every kind but POP3 keeps "Process Only New Messages" as the bit set; a new
// POP3 account has it clear, which there means the same.
constexpr AccountKindSettings kKinds[] = {
    {&CLSID_KVBUser, "pop3", kPop3Keys, kPop3Bits, 0, 0},
    {&CLSID_KVBIMAPAccount, "imap", kImapKeys, kImapBits, kKVBAccountNewMessagesOnly, kImapPort},
    {&CLSID_KVBUnixAccount, "unix", kUnixKeys, kUnixBits, kKVBAccountNewMessagesOnly, 0},
    {&CLSID_KVBRFC822Account, "rfc822", kRfc822Keys, kRfc822Bits, kKVBAccountNewMessagesOnly, 0},
    {&CLSID_KVBEudoraAccount, "eudora", kEudoraKeys, kMailboxBits, kKVBAccountNewMessagesOnly, 0},
    {&CLSID_KVBOE56Account, "oe", kOutlookExpressKeys, kMailboxBits, kKVBAccountNewMessagesOnly, 0},
    {&CLSID_KVBMAPIAccount, "mapi", kMapiKeys, kMapiBits, kKVBAccountNewMessagesOnly, 0},
    {&CLSID_KVBSimpleMAPI, "simplemapi", kSimpleMapiKeys, kSimpleMapiBits, kKVBAccountNewMessagesOnly, 0},
};
static_assert(std::size(kKinds) == std::size(kKVBAccountKinds));

} // namespace

std::span<const AccountKey> SharedAccountKeys() {
    return kSharedKeys;
}

std::span<const AccountFlagBit> SharedAccountFlagBits() {
    return kSharedBits;
}

std::span<const AccountKindSettings> AccountKindSettingsTable() {
    return kKinds;
}

const AccountKindSettings* KindSettingsOf(IKVBUser* account) {
    ComPtr<IPersistStream> persist;
    CLSID clsid{};
    if (!account || FAILED(QueryInterfaceTo(account, persist)) || FAILED(persist->GetClassID(&clsid)))
        return nullptr;
    const std::size_t index = KVBAccountKindIndex(clsid);
    return index < std::size(kKinds) ? &kKinds[index] : nullptr;
}

LONG KnownFlagBits(const AccountKindSettings& kind) {
    LONG bits = 0;
    for (const AccountFlagBit& shared : kSharedBits)
        bits |= shared.bit;
    for (const AccountFlagBit& own : kind.bits)
        bits |= own.bit;
    return bits;
}

void ApplyNewAccountDefaults(IKVBUser* account) {
    const AccountKindSettings* kind = KindSettingsOf(account);
    if (!kind)
        return;
    LONG flags = 0;
    account->get_Flags(&flags);
    account->put_Flags(flags | kind->newFlags);
    if (kind->newPort)
        account->put_Port(kind->newPort);
}

} // namespace vlm::host
