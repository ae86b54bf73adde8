// KVBRFC822Filter: the broker filter whose mail source is a folder of message files, one RFC 822
// message per file, as other programs drop them into a pickup or spool folder. It lists the
// folder's regular files as the session's messages (but for those of line ends alone, empty ones too), serves
// their text with every line ended by CR LF (each byte of the file is text; sizes are those of the text as
// served), deletes the files of deleted messages at QUIT, and guards the folder with the stores' lock file.
#pragma once

#include "connectors/BrokerFilterImpl.h"
#include "connectors/stores/StoreLock.h"
#include "platform/com/Guid.h"

#include <string>

inline constexpr CLSID CLSID_KVBRFC822Filter = MakeGuid("CCF40963-7632-4DAE-8DBC-17581BB45C50");

class CKVBRFC822Filter final : public CKVBBrokerFilterImpl<CKVBRFC822Filter> {
public:
    static constexpr CLSID clsid = CLSID_KVBRFC822Filter;

    CKVBRFC822Filter() : CKVBBrokerFilterImpl("RFC822 Broker") {}

    // The identifier of a message file: name up to its first ".", extension, size, creation time.
    static std::string UidOf(std::string_view fileName, std::uint32_t size, std::uint32_t timeLow);

    std::string GetLoginReply() override { return "+OK Velmora RFC822 Files Broker locked and ready\r\n"; }
    std::string GetSignOff() override { return "+OK Velmora RFC822 Files Broker signing off\r\n"; }
    std::string GetFailureText() override { return "RFC822 Files Broker execution failed."; }

    HRESULT LockMaildrop() override;
    HRESULT UnlockMaildrop() override;
    HRESULT LoadMessageList() override;
    HRESULT ReadHeader(LONG index, std::string& buffer) override;
    HRESULT ReadMessage(LONG index, std::string& buffer) override;
    HRESULT ReadTopText(LONG index, std::int64_t bodyLines,
                        const std::function<bool(std::string_view)>& take) override;
    // Deletes the files of the deleted messages; E_FAIL when one of them stays.
    HRESULT CommitDeletions() override;
    HRESULT OnQUIT() override;

private:
    std::string Folder() const;
    void ReportFileError(std::string_view path, std::string_view message, int code, bool answer);

    CKVBStoreLock lock_;
};
