/*
 * Turns a title and a block of text into one indented log entry, and sends messages to the
 * debugger or to the host's logger. Both line writers build their entry with BuildEntry and differ
 * in what an empty text yields and in the debugger call that takes the entry. KVBLogMessage uses
 * KVBLogToHost only when it has no debugger, and that function looks up both host services anew on
 * each call.
 */
#include "framework/host/DebugOutput.h"

#include "framework/host/HostInterfaces.h"
#include "framework/host/HostServices.h"
#include "framework/text/TextBuffer.h"

#include <string>

namespace {
enum class EmptyText { TitleAndColon, NoEntry };

std::string BuildEntry(const char* title, const char* text, const char* end, EmptyText empty) {
    const std::string head = title ? title : "";
    if (!text || !*text)
        return empty == EmptyText::TitleAndColon ? head + ":" : std::string();
    CKVBTextCursor cursor;
    cursor.Attach(text);
    CKVBTextBuffer<4096> line;
    // The two extra blanks match the ": " after the title, so under the title "abc" further lines
    // start with 5 blanks.
    const std::string indent(head.size() + 2, ' ');
    std::string entry;
    // The position is tested before a line is read, so end limits where a line may start and not
    // where it stops: for "ab\ncd", an end of text + 3 sends both lines and text + 2 only the
    // first.
    while (!cursor.AtEnd() && (!end || text + cursor.ReadPosition() <= end)) {
        cursor.ReadLineInto(line);
        entry += entry.empty() ? head + ": " : indent;
        entry.append(line.Data(), line.Length());
        entry += '\n';
    }
    // An end before the text's start leaves no line.
    return entry.empty() ? head + ":" : entry;
}
} // namespace

void KVBWriteDebugLogLines(IKVBDebugger* debugger, const char* title, const char* text, const char* end) {
    if (!debugger)
        return;
    vlm::Bstr entry(vlm::AnsiToWide(BuildEntry(title, text, end, EmptyText::TitleAndColon)));
    debugger->WriteLog(entry.Get(), kKVBLogPlain, nullptr);
}

void KVBWriteDebugLogLines2(IKVBDebugger* debugger, IDispatch* component, const char* title, const char* text,
                            const char* end) {
    if (!debugger)
        return;
    vlm::Bstr entry(vlm::AnsiToWide(BuildEntry(title, text, end, EmptyText::NoEntry)));
    debugger->WriteLog2(component, entry.Get(), kKVBLogPlain, nullptr);
}

void KVBLogMessage(IKVBDebugger* debugger, BSTR source, BSTR text, LONG type) {
    if (debugger) {
        debugger->WriteLog(text, type, nullptr);
        return;
    }
    KVBLogToHost(source, text, {kKVBLogStart, type});
}

void KVBLogToHost(BSTR source, BSTR text, std::initializer_list<LONG> types) {
    const ComPtr<IKVBLogger> logger = vlm::QueryHostService<IKVBLogger>();
    const ComPtr<IKVBSystemObject> system = vlm::QueryHostService<IKVBSystemObject>();
    if (!logger || !system)
        return;
    LONG pid = 0;
    system->get_LoggerPID(&pid);
    // No offset is asked for: nobody looks these lines up, so a logger that holds lines back to append
    // them together may hold them back.
    for (const LONG type : types)
        logger->Write(type, pid, source, text, nullptr);
}
