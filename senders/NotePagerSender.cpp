/*
 * Delivers one page as a note file in the polling directory that the paging program's registry key
 * names. GenerateScript collects the variables of the three texts into variables_, which Run reads
 * when it expands them. Run settles the texts, the polling directory and the temporary folder
 * before it calls KVBDeliverNote, so a failure in one of these steps ends the run before a note is
 * delivered. Its own problems go through Report.
 */
#include "senders/NotePagerSender.h"

#include "framework/host/DebugOutput.h"
#include "framework/host/SystemErrorReport.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/text/BstrText.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Registry.h"
#include "senders/NoteDelivery.h"
#include "senders/SenderText.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>

namespace note_pager_sender {
// GenerateScript collects variables from these properties only, so a text that Run expands has to
// be listed here too.
constexpr const char* kDeclaredTexts[] = {"Recipient", "Message", "Sender"};
// The longest polling directory the paging program stores, its terminating zero included.
constexpr DWORD kMaxPollingDirectoryBytes = 260;

// The polling directory the paging program names, or the problem that it names none.
struct PollingSetting {
    std::string directory;
    // Empty when directory can be used; Run tests this member, not directory, to tell the two
    // outcomes apart.
    std::string problem;
};

PollingSetting PollingDirectory() {
    const std::string key = std::string("HKEY_LOCAL_MACHINE\\") + kKVBNotePagerKey;
    HKEY opened = nullptr;
    if (const LONG code =
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKVBNotePagerKey, 0, KEY_READ | KEY_WRITE, &opened);
        code != ERROR_SUCCESS)
        return {{},
                "Can't open the paging program's key " + key + ": " +
                    KVBSystemErrorString(static_cast<DWORD>(code))};
    char buffer[kMaxPollingDirectoryBytes];
    DWORD type = 0, size = sizeof buffer;
    const LONG read =
        RegQueryValueExA(opened, "PollingDirectory", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    // Closed before the result is judged, so that none of the returns below leaves the handle
    // open.
    RegCloseKey(opened);
    const std::string value = key + "\\PollingDirectory";
    // ERROR_MORE_DATA is let through to the next check, where a value too long for the buffer is
    // reported as no folder name.
    if (read != ERROR_SUCCESS && read != ERROR_MORE_DATA)
        return {{}, "Can't read " + value + ": " + KVBSystemErrorString(static_cast<DWORD>(read))};
    // The size counts the terminating zero: "C:\Q" is read as 5 bytes with the zero at buffer[4].
    // A size of 0 or 1 is an empty value, and testing it first keeps size - 1 from wrapping below
    // zero.
    if (read == ERROR_MORE_DATA || (type != REG_SZ && type != REG_EXPAND_SZ) || size <= 1 ||
        buffer[size - 1] != '\0')
        return {{},
                value + " is no folder name of 1 to " + std::to_string(kMaxPollingDirectoryBytes - 1) +
                    " bytes"};
    return {std::string(buffer), {}};
}
} // namespace note_pager_sender

HRESULT CKVBNotePagerSender::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "NotePage Sender", "NotePager", KVBCategoryProcessors, 1, 0);
}

// The message and the variables of an earlier call are dropped first, so the script declares only
// what the current texts use.
HRESULT CKVBNotePagerSender::GenerateScript(IKVBScriptEngine* engine, LONG) {
    message_.Reset();
    variables_.RemoveAll();
    for (const char* name : note_pager_sender::kDeclaredTexts)
        KVBCollectVariables(CustomText(name).c_str(), variables_);
    return WriteProcessorScript(engine, MessageArgument::None);
}

void CKVBNotePagerSender::LogRunFailure(const std::string& text) {
    Report(text);
}

bool CKVBNotePagerSender::Run() {
    if (!Descriptor())
        return false;
    std::string sender, recipient, message;
    // Pairs each property with the string it fills, so the loop can name the property whose text
    // grew too long.
    const std::pair<const char*, std::string*> texts[] = {
        {"Sender", &sender}, {"Recipient", &recipient}, {"Message", &message}};
    for (const auto& [name, text] : texts)
        if (!KVBExpandSenderText(CustomText(name), variables_, KVBValueLines::Keep, *text)) {
            Report(KVBSenderTextTooLongText(name));
            return false;
        }
    // Values filled into the note's first two lines must not shift the lines the paging program reads.
    KVBFlattenLineBreaks(sender);
    KVBFlattenLineBreaks(recipient);
    // Traced after the flattening, so the debugger shows sender and recipient as they go into the
    // note.
    if (Debugger()) {
        TraceIdentity();
        WriteDebugLine("Send from", sender.c_str(), nullptr);
        WriteDebugLine("Send to", recipient.c_str(), nullptr);
        KVBWriteDebugLogLines(Debugger(), "Message", message.c_str(), nullptr);
    }
    const note_pager_sender::PollingSetting polling = note_pager_sender::PollingDirectory();
    if (!polling.problem.empty()) {
        Report(polling.problem);
        return false;
    }
    std::error_code error;
    // With the error code passed in, a missing temporary folder is reported below instead of
    // thrown as an exception.
    const std::string temporary = std::filesystem::temp_directory_path(error).string();
    if (error) {
        Report("Can't find the temporary folder: " + error.message());
        return false;
    }
    const KVBNoteDelivery delivery =
        KVBDeliverNote(temporary, polling.directory, KVBNoteText(recipient, sender, message),
                       static_cast<unsigned>(std::time(nullptr)));
    switch (delivery.outcome) {
    case KVBNoteDelivery::Outcome::Delivered:
        return true;
    case KVBNoteDelivery::Outcome::FileFailed:
        // delivery.error holds an errno value; this report takes Win32 codes, so it is mapped
        // first, while the move failure below gives it to strerror as it is.
        KVBReportSystemError(
            Debugger(), KVBBstrText(KVBDescriptorText(Descriptor(), &IKVBComponent::get_RenderTitle)).Get(),
            delivery.file, Win32ErrorFromErrno(delivery.error));
        return false;
    case KVBNoteDelivery::Outcome::MoveFailed:
        break;
    }
    Report("Can't move the note into the polling directory " + polling.directory + ": " +
           std::strerror(delivery.error));
    return false;
}

void CKVBNotePagerSender::Report(const std::string& text) {
    const vlm::Bstr source = KVBBstrText("Note Pager");
    const vlm::Bstr line = KVBBstrText(text);
    // The first call goes to the debugger if one is attached, else to the host's logger. The
    // second is made only with a debugger attached, so the host's logger gets the line once in
    // either case.
    KVBLogMessage(Debugger(), source.Get(), line.Get(), kKVBLogError);
    if (Debugger())
        KVBLogMessage(nullptr, source.Get(), line.Get(), kKVBLogError);
}
