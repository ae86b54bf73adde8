// CKVBAccountFields: the settings of one mail account behind IKVBUser, shared by every kind
// (AccountImpl.h adds identity, persistence and the sheet), and the account's sealed password.
//
// Text getters give a copy of the stored text with its whole length, a null out pointer doing
// nothing; text setters store a copy up to the first NUL (null stays null) unless handed the very
// BSTR stored. The array getters leave the out pointer untouched while there is no array.
//
// The password is kept in the clear only in memory, for the broker filters that log in with it;
// every store takes it sealed (IKVBAccountStore). A sealed record that does not open (the key is
// gone or the record damaged) leaves the password empty, writes a log line and is kept as it is,
// so the next save writes it back unchanged; a new password replaces it.
#pragma once

#include "accounts/AccountStoreInterface.h"
#include "framework/interfaces/AccountInterface.h"
#include "platform/atl/InterfacePart.h"
#include "platform/atl/PropertyMap.h"
#include "platform/com/Bstr.h"
#include "platform/com/DispatchImpl.h"

#include <cstdint>
#include <span>
#include <vector>

// 2000-01-01 00:00 local standard time (daylight saving off even in a summer January) as seconds
// since 1970-01-01 UTC: the default daily check time.
LONG KVBStandardTimeOf2000();

// The account's property maps: the stream form (the password as its sealed record), component text
// as it is written (the password under its own key, SealedPassword; UIDs and Dialup as lines), and as
// it is read (also a plain Password of older text).
const vlm::PropertyMapEntry* KVBAccountStreamMap();
const vlm::PropertyMapEntry* KVBAccountTextMap();
const vlm::PropertyMapEntry* KVBAccountTextLoadMap();

class CKVBAccountFields : public vlm::DispatchImpl<IKVBUser> {
public:
    HRESULT get_Name(BSTR* value) override { return GetText(name_, value); }
    HRESULT put_Name(BSTR value) override { return PutText(name_, value); }
    HRESULT get_Account(BSTR* value) override { return GetText(account_, value); }
    HRESULT put_Account(BSTR value) override { return PutText(account_, value); }
    HRESULT get_Password(BSTR* value) override { return GetText(password_, value); }
    HRESULT put_Password(BSTR value) override;
    HRESULT get_Server(BSTR* value) override { return GetText(server_, value); }
    HRESULT put_Server(BSTR value) override { return PutText(server_, value); }
    HRESULT get_Port(LONG* value) override { return GetNumber(port_, value); }
    HRESULT put_Port(LONG value) override { return PutNumber(port_, value); }
    HRESULT get_LastChecked(LONG* value) override { return GetNumber(lastChecked_, value); }
    HRESULT put_LastChecked(LONG value) override { return PutNumber(lastChecked_, value); }
    HRESULT get_ProcessedCount(LONG* value) override { return GetNumber(processedCount_, value); }
    HRESULT put_ProcessedCount(LONG value) override { return PutNumber(processedCount_, value); }
    HRESULT get_Flags(LONG* value) override { return GetNumber(flags_, value); }
    HRESULT put_Flags(LONG value) override { return PutNumber(flags_, value); }
    HRESULT get_Dialup(BSTR* value) override { return GetText(dialup_, value); }
    HRESULT put_Dialup(BSTR value) override { return PutText(dialup_, value); }
    HRESULT get_Timeout(LONG* value) override { return GetNumber(timeout_, value); }
    HRESULT put_Timeout(LONG value) override { return PutNumber(timeout_, value); }
    HRESULT get_Retry(LONG* value) override { return GetNumber(retry_, value); }
    HRESULT put_Retry(LONG value) override { return PutNumber(retry_, value); }
    HRESULT get_ShedTime1(LONG* value) override { return GetNumber(shedTime1_, value); }
    HRESULT put_ShedTime1(LONG value) override { return PutNumber(shedTime1_, value); }
    HRESULT get_ShedTime2(LONG* value) override { return GetNumber(shedTime2_, value); }
    HRESULT put_ShedTime2(LONG value) override { return PutNumber(shedTime2_, value); }
    HRESULT get_ShedTime3(LONG* value) override { return GetNumber(shedTime3_, value); }
    HRESULT put_ShedTime3(LONG value) override { return PutNumber(shedTime3_, value); }
    HRESULT get_UIDs(IKVBBSTRArray** value) override;
    HRESULT put_UIDs(IKVBBSTRArray* value) override;
    HRESULT get_CustomProperties(IKVBPropertyArray** value) override;
    HRESULT put_CustomProperties(IKVBPropertyArray* value) override;
    HRESULT get_LastScheduled(LONG* value) override { return GetNumber(lastScheduled_, value); }
    HRESULT put_LastScheduled(LONG value) override { return PutNumber(lastScheduled_, value); }

    // The sealed record of the password; E_FAIL (after a log line) when it cannot be sealed.
    HRESULT SealedRecord(std::vector<uint8_t>& sealed);
    // Opens a sealed record into the password (see above for one that does not open).
    void TakeSealedRecord(std::span<const uint8_t> sealed);

protected:
    CKVBAccountFields();
    ~CKVBAccountFields();

    // The history and custom-property arrays made through the module registrator: a history that
    // cannot be made stays null; the property array's failure is the answer.
    HRESULT CreateArrays();

private:
    static HRESULT GetText(const vlm::Bstr& field, BSTR* value);
    static HRESULT PutText(vlm::Bstr& field, BSTR value);
    static HRESULT GetNumber(LONG field, LONG* value);
    static HRESULT PutNumber(LONG& field, LONG value);
    void WipePassword();
    void LogProblem(const std::string& problem);

    LONG retry_ = 0;
    LONG timeout_ = 30000;
    LONG flags_ = 0x20;
    LONG processedCount_ = 0;
    LONG lastChecked_ = 0;
    LONG port_ = 110;
    LONG shedTime1_ = 1;
    LONG shedTime2_ = 1;
    LONG shedTime3_;
    LONG lastScheduled_ = 0;
    vlm::Bstr dialup_{u""};
    vlm::Bstr server_{u""};
    vlm::Bstr password_{u""};
    vlm::Bstr account_{u""};
    vlm::Bstr name_{u""};
    ComPtr<IKVBBSTRArray> uids_;
    ComPtr<IKVBPropertyArray> customProperties_;
    // A sealed record that did not open, written back as it is until a new password replaces it.
    std::vector<uint8_t> unopened_;
};

// IKVBAccountStore of an account, handed out from the account's QueryInterfaceExtra.
class CKVBAccountStorePart final : public vlm::InterfacePart<vlm::DispatchImpl<IKVBAccountStore>> {
public:
    CKVBAccountStorePart(vlm::ObjectRoot& owner, CKVBAccountFields& fields)
        : InterfacePart(owner), fields_(fields) {}
    HRESULT get_Record(VARIANT* record) override;
    HRESULT put_Record(VARIANT record) override;
    HRESULT get_SealedText(BSTR* text) override;
    HRESULT put_SealedText(BSTR text) override;
    HRESULT get_UidLines(BSTR* text) override;
    HRESULT put_UidLines(BSTR text) override;
    HRESULT get_DialupLines(BSTR* text) override;
    HRESULT put_DialupLines(BSTR text) override;

private:
    CKVBAccountFields& fields_;
};
