#include "senders/NotePagerSender.h"

#include "framework/host/DebugOutput.h"
#include "framework/host/SystemErrorReport.h"
#include "framework/interfaces/LogTypes.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Registry.h"
#include "senders/NoteDelivery.h"
#include "senders/SenderText.h"

#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>

namespace note_pager_sender {
constexpr const char* kDeclaredTexts[] = {"Recipient", "Message", "Sender"};
// The longest polling directory the paging program stores, its terminating zero included.
constexpr DWORD kMaxPollingDirectoryBytes = 260;

vlm::Bstr Wide(std::string_view text) {
    return vlm::Bstr(vlm::AnsiToWide(text));
}

// The polling directory the paging program names; empty without its key or a usable value.
std::string PollingDirectory() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKVBNotePagerKey, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
        return {};
    char buffer[kMaxPollingDirectoryBytes];
    DWORD type = 0, size = sizeof buffer;
    const LONG read =
        RegQueryValueExA(key, "PollingDirectory", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 ||
        buffer[size - 1] != '\0')
        return {};
    return std::string(buffer);
}
} // namespace note_pager_sender

HRESULT CKVBNotePagerSender::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "NotePage Sender", "NotePager", KVBCategoryProcessors, 1, 0);
}

HRESULT CKVBNotePagerSender::GenerateScript(IKVBScriptEngine* engine, LONG) {
    message_.Reset();
    variables_.RemoveAll();
    for (const char* name : note_pager_sender::kDeclaredTexts)
        KVBCollectVariables(CustomText(name).c_str(), variables_);
    return WriteProcessorScript(engine, MessageArgument::None);
}

void CKVBNotePagerSender::LogRunFailure(const std::string& text) {
    KVBLogMessage(Debugger(), note_pager_sender::Wide("Note Pager").Get(),
                  note_pager_sender::Wide(text).Get(), kKVBLogError);
}

bool CKVBNotePagerSender::Run() {
    if (!Descriptor())
        return false;
    std::string sender, recipient, message;
    const std::pair<const char*, std::string*> texts[] = {
        {"Sender", &sender}, {"Recipient", &recipient}, {"Message", &message}};
    for (const auto& [name, text] : texts)
        if (!KVBExpandSenderText(CustomText(name), variables_, KVBValueLines::Keep, *text)) {
            KVBLogMessage(Debugger(), note_pager_sender::Wide("Note Pager").Get(),
                          note_pager_sender::Wide(std::string("The ") + name + " text would be longer than " +
                                                  std::to_string(kKVBMaxSenderText) + " bytes")
                              .Get(),
                          kKVBLogError);
            return false;
        }
    if (Debugger()) {
        TraceIdentity();
        WriteDebugLine("Send from", sender.c_str(), nullptr);
        WriteDebugLine("Send to", recipient.c_str(), nullptr);
        KVBWriteDebugLogLines(Debugger(), "Message", message.c_str(), nullptr);
    }
    const std::string directory = note_pager_sender::PollingDirectory();
    if (directory.empty())
        return false;
    std::error_code error;
    const std::string temporary = std::filesystem::temp_directory_path(error).string();
    if (error)
        return false;
    const KVBNoteDelivery delivery =
        KVBDeliverNote(temporary, directory, KVBNoteText(recipient, sender, message),
                       static_cast<unsigned>(std::time(nullptr)));
    switch (delivery.outcome) {
    case KVBNoteDelivery::Outcome::Delivered:
        return true;
    case KVBNoteDelivery::Outcome::FileFailed:
        KVBReportSystemError(
            Debugger(),
            note_pager_sender::Wide(KVBDescriptorText(Descriptor(), &IKVBComponent::get_RenderTitle)).Get(),
            delivery.file, Win32ErrorFromErrno(delivery.error));
        return false;
    case KVBNoteDelivery::Outcome::MoveFailed:
        break;
    }
    KVBLogMessage(Debugger(), note_pager_sender::Wide("Note Pager").Get(),
                  note_pager_sender::Wide("Error: Renaming file failed. Code: 80004005").Get(), kKVBLogError);
    return false;
}
