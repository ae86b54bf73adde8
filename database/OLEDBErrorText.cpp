/*
 * Turns the thread's OLE DB error object into readable lines, logs such text under a component's
 * title, and adds the note about a rolled back transaction. The functions share no state; a caller
 * passes the text from one to the next.
 */
#include "database/OLEDBErrorText.h"

#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/oledb/OleDb.h"
#include "platform/win32/CodePage.h"

void KVBOLEDBErrorText(std::string& text) {
    ComPtr<IErrorInfo> info;
    ComPtr<IErrorRecords> records;
    ULONG count = 0;
    // GetErrorInfo also clears the thread's error object, so the text can be fetched once per
    // failure, and before another COM call replaces it.
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info || FAILED(info.As(records)) ||
        FAILED(records->GetRecordCount(&count)) || count == 0) {
        text += "Unknown OLEDB error\n";
        return;
    }
    for (ULONG record = 0; record < count; ++record) {
        ComPtr<IErrorInfo> entry;
        // An unreadable record is skipped and the rest are still reported.
        if (FAILED(records->GetErrorInfo(record, LOCALE_USER_DEFAULT, entry.ReleaseAndGetAddressOf())) ||
            !entry)
            continue;
        vlm::Bstr source, description;
        entry->GetSource(source.ReleaseAndGetAddressOf());
        entry->GetDescription(description.ReleaseAndGetAddressOf());
        text += "Source: " + vlm::WideToAnsi(source.View()) + "\n";
        const std::string said = vlm::WideToAnsi(description.View());
        text += "Description: " + said + "\n";
        if (said.find("database is locked") != std::string::npos)
            text +=
                "Waited for: the lock another connection or process holds on the SQLite database file, as "
                "long as the driver's Timeout (milliseconds) in the connection string allows\n";
    }
}

void KVBLogDatabaseFailure(IKVBDebugger* debugger, IKVBComponent* descriptor, const std::string& text) {
    vlm::Bstr title;
    // Without a descriptor the title stays null and the message is still logged.
    if (descriptor)
        descriptor->get_RenderTitle(title.ReleaseAndGetAddressOf());
    KVBLogMessage(debugger, title.Get(), KVBBstrText(text).Get(), kKVBLogError);
}

std::string KVBNoteRolledBack(std::string text, bool rolledBack) {
    if (!rolledBack)
        return text;
    // The note needs a line of its own: "failed" gains a line break first, while empty text or
    // text already ending in one does not.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return text +
           "Transaction: the open transaction was rolled back; what earlier runs did in it is undone\n";
}
