// The eight account kinds. Each is the common account (AccountImpl.h) and differs only in its sheet
// and in the custom-property keys its sheet keeps.
#pragma once

#include "accounts/AccountImpl.h"
#include "accounts/AccountKinds.h"

class CKVBUser final : public CKVBAccountImpl<CKVBUser, CLSID_KVBUser> {};
class CKVBIMAPAccount final : public CKVBAccountImpl<CKVBIMAPAccount, CLSID_KVBIMAPAccount> {};
class CKVBUnixAccount final : public CKVBAccountImpl<CKVBUnixAccount, CLSID_KVBUnixAccount> {};
class CKVBRFC822Account final : public CKVBAccountImpl<CKVBRFC822Account, CLSID_KVBRFC822Account> {};
class CKVBEudoraAccount final : public CKVBAccountImpl<CKVBEudoraAccount, CLSID_KVBEudoraAccount> {};
class CKVBOE56Account final : public CKVBAccountImpl<CKVBOE56Account, CLSID_KVBOE56Account> {};
class CKVBMAPIAccount final : public CKVBAccountImpl<CKVBMAPIAccount, CLSID_KVBMAPIAccount> {};
class CKVBSimpleMAPI final : public CKVBAccountImpl<CKVBSimpleMAPI, CLSID_KVBSimpleMAPI> {};
