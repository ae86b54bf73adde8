// The account kinds: class identifiers, ProgIDs and sheet captions.
#pragma once

#include "platform/com/Guid.h"

#include <iterator>

// These ids serve as template arguments of CKVBAccountImpl and are pointed to by the table below,
// so they need to be objects with linkage; inline makes them the same objects in each source that
// includes them.
inline constexpr CLSID CLSID_KVBUser = MakeGuid("BC961772-702B-4FBE-AD50-018DD3EACE59");
inline constexpr CLSID CLSID_KVBIMAPAccount = MakeGuid("3DFE0A65-2292-4DDE-B779-06B412E0F427");
inline constexpr CLSID CLSID_KVBUnixAccount = MakeGuid("2B76DE91-6222-4FA3-B015-FA4C7D01E6FA");
inline constexpr CLSID CLSID_KVBRFC822Account = MakeGuid("E29E6E6E-086E-4BAC-A672-C64713B131B2");
inline constexpr CLSID CLSID_KVBEudoraAccount = MakeGuid("2EA64232-A9C7-4F4C-BF62-BB8C62B544E4");
inline constexpr CLSID CLSID_KVBOE56Account = MakeGuid("5B0E5428-8633-4AA0-9E1E-6448370B9A81");
inline constexpr CLSID CLSID_KVBMAPIAccount = MakeGuid("654E8D63-C585-4063-B7B5-A216221F96FB");
inline constexpr CLSID CLSID_KVBSimpleMAPI = MakeGuid("F8FB0F8E-DEAC-4077-8E1A-3E5570FC1B76");

// One row of constant data; its pointers refer to static objects, so nothing is owned or freed.
struct KVBAccountKind {
    const CLSID* clsid;
    const char* coclass;   // "KVBUser"
    // In the table this is currentId with a version suffix, so the two have to be changed
    // together.
    const char* progId;    // "Components.KVBUser.1"
    const char* currentId; // "Components.KVBUser"
    const char* className; // "KVBUser Class"
    const char* caption;   // the sheet's caption
    const char* shortName; // what `velmora accounts` calls the kind
};

// A row's place is the number KVBAccountKindIndex returns, from 0 for CLSID_KVBUser to 7 for
// CLSID_KVBSimpleMAPI. Inserting or moving a row renumbers those after it.
inline constexpr KVBAccountKind kKVBAccountKinds[] = {
    {&CLSID_KVBUser, "KVBUser", "Components.KVBUser.1", "Components.KVBUser", "KVBUser Class",
     "Internet POP3 Mail Properties", "pop3"},
    {&CLSID_KVBIMAPAccount, "KVBIMAPAccount", "Components.KVBIMAPAccount.1", "Components.KVBIMAPAccount",
     "KVBIMAPAccount Class", "Internet IMAP Mail Properties", "imap"},
    {&CLSID_KVBUnixAccount, "KVBUnixAccount", "Components.KVBUnixAccount.1", "Components.KVBUnixAccount",
     "KVBUnixAccount Class", "Unix Compatible Mailbox File Properties", "unix"},
    {&CLSID_KVBRFC822Account, "KVBRFC822Account", "Components.KVBRFC822Account.1",
     "Components.KVBRFC822Account", "KVBRFC822Account Class", "RFC822 Compilant Files Properties", "rfc822"},
    {&CLSID_KVBEudoraAccount, "KVBEudoraAccount", "Components.KVBEudoraAccount.1",
     "Components.KVBEudoraAccount", "KVBEudoraAccount Class", "Qualcomm Eudora Folder Properties", "eudora"},
    {&CLSID_KVBOE56Account, "KVBOE56Account", "Components.KVBOE56Account.1", "Components.KVBOE56Account",
     "KVBOE56Account Class", "Outlook Express Folder Properties", "oe"},
    {&CLSID_KVBMAPIAccount, "KVBMAPIAccount", "Components.KVBMAPIAccount.1", "Components.KVBMAPIAccount",
     "KVBMAPIAccount Class", "MAPI Message Store Properties", "mapi"},
    {&CLSID_KVBSimpleMAPI, "KVBSimpleMAPI", "Components.KVBSimpleMAPI.1", "Components.KVBSimpleMAPI",
     "KVBSimpleMAPI Class", "Simple MAPI Inbox Folder Properties", "simplemapi"},
};

// The index of clsid's kind in kKVBAccountKinds; the table's size for a class that is not a kind.
constexpr std::size_t KVBAccountKindIndex(const CLSID& clsid) {
    std::size_t index = 0;
    // The bound is tested first, so no row past the end is read. Ids are compared by value, so a
    // copy of a class id matches too.
    while (index < std::size(kKVBAccountKinds) && *kKVBAccountKinds[index].clsid != clsid)
        ++index;
    // With eight rows an unknown class gives 8, which is not a row; check the result before using
    // it as an index.
    return index;
}
