#include "connectors/stores/MAPIVerbs.h"

#include "framework/layers/DescriptorText.h"
#include "framework/mapi/MAPIEntryID.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/Bstr.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

namespace {

constexpr ULONG kAllBits = 0xFFFFFFFF;

// The status bit a status verb sets (odd) or clears (even, one above).
struct StatusVerb {
    LONG set;
    ULONG mask;
};
constexpr StatusVerb kStatusVerbs[] = {
    {kMAPIVerbMarkDeleted, MSGSTATUS_DELMARKED},
    {kMAPIVerbMarkHidden, MSGSTATUS_HIDDEN},
    {kMAPIVerbMarkHighlighted, MSGSTATUS_HIGHLIGHTED},
    {kMAPIVerbMarkTagged, MSGSTATUS_TAGGED},
};

bool OfTheAccount(IKVBUser* account, IKVBMessage* message) {
    vlm::Bstr name, from;
    if (!account || !message || FAILED(account->get_Name(name.ReleaseAndGetAddressOf())) ||
        FAILED(message->get_Account(from.ReleaseAndGetAddressOf())))
        return false;
    return VarBstrCmp(name.Get(), from.Get(), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}

// Moves or copies the message into the folder that param1 names; a destination that does not open
// as a folder (a message's identifier, say), or names nothing, is no destination.
HRESULT CopyTo(CKVBMAPISource& source, ENTRYLIST& list, const VARIANT& param1, ULONG flags) {
    vlm::Variant text(param1);
    if (FAILED(text.ChangeType(VT_BSTR)))
        return E_INVALIDARG;
    const std::string hex = KVBAnsiText(text->bstrVal);
    CKVBMAPIEntryID destinationId = CKVBMAPIEntryID::FromHexText(hex.c_str());
    // MAPI opens the store's root folder for an empty identifier: an actor without a folder chosen
    // (or with a damaged one) must not move messages there.
    if (destinationId.Empty())
        return MAPI_E_INVALID_ENTRYID;
    ULONG type = 0;
    ComPtr<IUnknown> destination;
    HRESULT hr = source.store->OpenEntry(destinationId.Size(), destinationId.Id(), nullptr,
                                         MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS, &type,
                                         destination.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    if (type != MAPI_FOLDER || !destination)
        return MAPI_E_INVALID_PARAMETER;
    // The object comes back through the interface of its type.
    auto* folder = reinterpret_cast<IMAPIFolder*>(destination.Get());
    return source.folder->CopyMessages(&list, nullptr, folder, 0, nullptr, flags);
}

} // namespace

LONG KVBMAPIDoVerb(CKVBMAPISource& source, IKVBUser* account, LONG verb, IKVBMessage* message,
                   const VARIANT& param1) {
    if (!OfTheAccount(account, message))
        return 0;
    // After a failure unlocked the source no verb acts, not even one that needs no store.
    if (!source.folder || !source.store)
        return 0;
    CKVBMAPIEntryID id = CKVBMAPIEntryID::FromHexText(source.currentMessage.c_str());
    SBinary entry{id.Size(), id.Empty() ? nullptr : const_cast<LPBYTE>(id.Bytes().data())};
    ENTRYLIST list{1, &entry};

    HRESULT hr = S_OK;
    switch (verb) {
    case kMAPIVerbMove:
        hr = CopyTo(source, list, param1, MESSAGE_MOVE);
        break;
    case kMAPIVerbCopy:
        hr = CopyTo(source, list, param1, 0);
        break;
    case kMAPIVerbDelete:
        hr = source.folder->DeleteMessages(&list, 0, nullptr, 0);
        break;
    case kMAPIVerbMarkRead:
        hr = source.folder->SetReadFlags(&list, 0, nullptr, 0);
        break;
    case kMAPIVerbMarkUnread:
        hr = source.folder->SetReadFlags(&list, 0, nullptr, CLEAR_READ_FLAG);
        break;
    case kMAPIVerbEntryId:
        if (param1.vt == VT_DISPATCH && param1.pdispVal) {
            vlm::Variant value(vlm::AnsiToWide(source.currentMessage));
            PutVariableValueEx(param1.pdispVal, value.Get());
        }
        break;
    default:
        for (const StatusVerb& status : kStatusVerbs)
            if (verb == status.set || verb == status.set + 1)
                hr = source.folder->SetMessageStatus(id.Size(), id.Id(), verb == status.set ? kAllBits : 0,
                                                     status.mask, nullptr);
        break;
    }
    return SUCCEEDED(hr) ? 1 : 0;
}
