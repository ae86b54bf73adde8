// The eight account kinds. Each is the common account (AccountImpl.h) and differs only in its sheet
// and in the custom-property keys its sheet keeps.
#pragma once

#include "accounts/AccountImpl.h"
#include "accounts/AccountKinds.h"
#include "platform/com/VariantHolder.h"

class CKVBUser final : public CKVBAccountImpl<CKVBUser, CLSID_KVBUser> {};
class CKVBIMAPAccount final : public CKVBAccountImpl<CKVBIMAPAccount, CLSID_KVBIMAPAccount> {};
class CKVBUnixAccount final : public CKVBAccountImpl<CKVBUnixAccount, CLSID_KVBUnixAccount> {};
class CKVBRFC822Account final : public CKVBAccountImpl<CKVBRFC822Account, CLSID_KVBRFC822Account> {};
class CKVBEudoraAccount final : public CKVBAccountImpl<CKVBEudoraAccount, CLSID_KVBEudoraAccount> {};
class CKVBOE56Account final : public CKVBAccountImpl<CKVBOE56Account, CLSID_KVBOE56Account> {};
class CKVBMAPIAccount final : public CKVBAccountImpl<CKVBMAPIAccount, CLSID_KVBMAPIAccount> {
public:
    // A new MAPI account is one whose messages the Message Actor acts on: "MessageActorFlags" 127,
    // kept with the other custom properties. The result is that of making the arrays.
    HRESULT FinalConstruct() {
        const HRESULT hr = CKVBAccountImpl::FinalConstruct();
        ComPtr<IKVBPropertyArray> properties;
        if (SUCCEEDED(hr) && SUCCEEDED(get_CustomProperties(properties.ReleaseAndGetAddressOf())) &&
            properties)
            properties->put_ItemByName(vlm::Bstr(u"MessageActorFlags").Get(),
                                       *vlm::Variant(int32_t{127}).Get());
        return hr;
    }
};
class CKVBSimpleMAPI final : public CKVBAccountImpl<CKVBSimpleMAPI, CLSID_KVBSimpleMAPI> {};
