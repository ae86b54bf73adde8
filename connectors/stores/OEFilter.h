// CKVBOEFilter (KVBOEFilter): serves one Outlook Express folder file (".dbx") to a mail client, read
// only: the messages its index lists, each message's text followed through its chain of blocks. DELE
// marks a message for the session only; the file is never written, and other programs keep full
// access to it while a session holds it open (the mail program may go on writing it, so every read
// checks the chain again).
//
// The folder file's path comes from the account's settings: "CustomDir" followed directly by
// "FolderFile" when "CheckCustomDir" is set and "CustomDir" holds a text; else "CustomFile" when
// "CheckCustomFile" is set and it holds a text; else "FolderDir" followed directly by "FolderFile".
// References to environment variables (%NAME%) in it are replaced by their values.
#pragma once

#include "connectors/BrokerFilterImpl.h"
#include "platform/com/Guid.h"

#include <fstream>
#include <string>

inline constexpr CLSID CLSID_KVBOEFilter = MakeGuid("1D100A3D-A489-466B-9C52-6EBE292B0AE9");

class CKVBOEFilter final : public CKVBBrokerFilterImpl<CKVBOEFilter> {
public:
    static constexpr CLSID clsid = CLSID_KVBOEFilter;
    // The longest expanded path, with its terminator, that the folder path may become.
    static constexpr DWORD kExpandedPathMax = 520;

    CKVBOEFilter() : CKVBBrokerFilterImpl("Outlook Express Broker") {}
    ~CKVBOEFilter() override;

    // The folder file's path from the account's settings, with its environment variables expanded.
    static std::string FolderPathOf(IKVBUser* account);

    std::string GetLoginReply() override { return "+OK Velmora Outlook Express Broker locked and ready\r\n"; }
    std::string GetSignOff() override { return "+OK Velmora Outlook Express Broker signing off\r\n"; }
    std::string GetFailureText() override { return "Outlook Express broker execution failed."; }

    // Opens the folder file and checks that it holds messages; refuses an account that processes
    // sub-folders too.
    HRESULT LockMaildrop() override;
    HRESULT UnlockMaildrop() override;
    HRESULT LoadMessageList() override;
    HRESULT ReadHeader(LONG index, std::string& buffer) override;
    HRESULT ReadMessage(LONG index, std::string& buffer) override;
    // A chain damaged on the way ends the session.
    HRESULT ReadTopText(LONG index, std::int64_t bodyLines,
                        const std::function<bool(std::string_view)>& take) override;

private:
    // Logs message, ": ", the folder's path and code as a failed file operation.
    void ReportFileError(std::string_view message, int code = 0);
    void CloseFolder();

    std::ifstream folder_;
    std::string path_;
};
