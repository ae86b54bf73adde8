/*
 * Downloads a list of addresses for one rule run and puts the results into script variables.
 * GenerateScript turns the settings into items_, AddVariable then binds the script's objects to
 * those items or to the placeholders in variables_, and Run uses both, so the calls must come in
 * that order. Run gives each item a record, lets the manager's thread fill it, and reads it back
 * once StopAll has returned. A record's status text steers the flow: empty means still to
 * download, anything else means finished.
 */
#include "output/HTTPReader.h"

#include "framework/host/DebugOutput.h"
#include "framework/ui/MessagePump.h"
#include "framework/variables/ValueExchange.h"
#include "output/ComponentFailureLog.h"
#include "output/HTTPManager.h"
#include "output/HTTPStatus.h"
#include "output/TemplateText.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageQueue.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <strings.h>

namespace {

// The Reader looks at its downloads at least this often while it waits.
constexpr DWORD kHTTPReaderWaitMs = 500;

void HTTPReaderStore(IDispatch* variable, const std::string& text) {
    vlm::Variant value(std::u16string_view(vlm::AnsiToWide(text)));
    PutVariableValueEx(variable, value.Get());
}

// An empty configured name matches nothing, so an item without a status variable cannot catch an
// object by accident.
bool HTTPReaderSameName(const std::string& a, const std::string& b) {
    return !a.empty() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// A filled address may be as long as a template's value: the log names no more of it than this.
constexpr std::size_t kHTTPReaderLoggedAddressBytes = 2048;

// The address as a log line names it: without its query, which may carry what the rule filled in.
std::string HTTPReaderLoggedAddress(const std::string& url) {
    // Without a '?' find gives npos and substr keeps the whole text; "a?id=5" becomes "a".
    const std::string address = url.substr(0, url.find('?'));
    if (address.empty())
        return "(no address)";
    // Exactly 2048 bytes are still named in full; 2049 bytes become the first 2048 and three dots.
    if (address.size() <= kHTTPReaderLoggedAddressBytes)
        return address;
    return address.substr(0, kHTTPReaderLoggedAddressBytes) + "...";
}

} // namespace

HRESULT CKVBHTTPReader::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "HTTP Reader", "HTTPReader", KVBCategoryProcessors, 1, 0);
}

KVBHTTPReaderSettings CKVBHTTPReader::ReadSettings() {
    ComPtr<IKVBPropertyArray> properties;
    if (Descriptor())
        Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    return KVBReadHTTPReaderSettings(properties.Get());
}

HRESULT CKVBHTTPReader::GenerateScript(IKVBScriptEngine* engine, LONG) {
    items_.clear();
    variables_.RemoveAll();
    // The range reference keeps the temporary settings alive until the loop ends, so their entries
    // may be moved from.
    for (KVBHTTPReaderUrl& url : ReadSettings().urls) {
        if (!url.output.empty())
            variables_.Insert(url.output.c_str(), nullptr);
        if (!url.status.empty())
            variables_.Insert(url.status.c_str(), nullptr);
        KVBCollectVariables(url.url.c_str(), variables_);
        for (const auto& [name, value] : url.parameters) {
            KVBCollectVariables(name.c_str(), variables_);
            KVBCollectVariables(value.c_str(), variables_);
        }
        // The move comes last because the lines above still read the strings of url.
        items_.push_back(Item{std::move(url), nullptr, nullptr, nullptr});
    }
    return WriteProcessorScript(engine, MessageArgument::None);
}

HRESULT CKVBHTTPReader::AddVariable(BSTR name, IDispatch* variable, LONG* result) {
    if (result)
        *result = 0;
    const std::string ansi = KVBAnsiText(name);
    for (Item& item : items_) {
        // Both names of one item are tried before the next item, so a status name of the first
        // item wins over the same output name of the second.
        if (HTTPReaderSameName(item.settings.output, ansi)) {
            item.output = variable;
        } else if (HTTPReaderSameName(item.settings.status, ansi)) {
            item.status = variable;
        } else {
            continue;
        }
        if (result)
            *result = 1;
        return S_OK;
    }
    return vlm::AddVariableTo(variables_, name, variable, result);
}

// Reads the settings afresh instead of items_, so it does not depend on GenerateScript. Names are
// not merged: two addresses sharing one output name count as 2.
HRESULT CKVBHTTPReader::GetVariableCount(LONG* count) {
    variableNames_.clear();
    for (KVBHTTPReaderUrl& url : ReadSettings().urls) {
        if (!url.output.empty())
            variableNames_.push_back(std::move(url.output));
        if (!url.status.empty())
            variableNames_.push_back(std::move(url.status));
    }
    if (count)
        *count = static_cast<LONG>(variableNames_.size());
    return S_OK;
}

bool CKVBHTTPReader::Run() {
    ComPtr<IKVBPropertyArray> properties;
    if (Descriptor())
        Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    // A negative timeout counts as 0, which still gives the downloads one pass of the wait loop.
    const LONG timeout = std::max<LONG>(KVBReadHTTPReaderTimeout(properties.Get()), 0);
    TraceIdentity();
    WriteDebugLine("Timeout", (std::to_string(timeout) + " seconds").c_str(), nullptr);

    bool queued = false;
    for (Item& item : items_) {
        item.record = Request(item);
        // A record that already has a status failed in Request and is never handed to the manager.
        queued = queued || item.record->status.empty();
    }
    // The download thread, and libcurl with it, only for something to download.
    std::optional<CKVBHTTPManager> manager;
    if (queued) {
        manager.emplace();
        if (!manager->CreateThread())
            throw vlm::ComError(E_FAIL, std::string_view("The download thread cannot be made"));
        // All records are added before Start: the session cap applies only in mode 1, so with 60
        // addresses none is held back unstarted.
        for (const Item& item : items_)
            if (item.record->status.empty())
                manager->AddUrl(item.record);
        manager->Start();
    }
    WriteDebugLine("HTTP Manager Started", nullptr, nullptr);
    if (manager) {
        WaitForDownloads(manager->DoneEvent(), timeout, *manager);
        // StopAll returns once the thread has carried it out, which is why HandOut can read the
        // records without a lock.
        manager->StopAll();
    }
    WriteDebugLine("HTTP Manager Stopped", nullptr, nullptr);

    bool succeeded = true;
    for (Item& item : items_)
        succeeded = HandOut(item) && succeeded;
    if (manager)
        manager->StopThread();
    return succeeded;
}

KVBHTTPUrlPtr CKVBHTTPReader::Request(const Item& item) {
    auto record = std::make_shared<KVBHTTPUrl>();
    record->method = item.settings.method;
    bool filled = KVBExpandTemplate(item.settings.url, variables_, record->url);
    WriteDebugLine("Create Request", record->url.c_str(), nullptr);
    if (item.settings.method == kKVBHTTPGet || item.settings.method == kKVBHTTPPost)
        WriteDebugLine("Method", item.settings.method == kKVBHTTPGet ? "GET" : "POST", nullptr);
    std::string name, value;
    for (const auto& [nameText, valueText] : item.settings.parameters) {
        // The expansion stands left of the && so that each parameter is still filled and logged
        // after an earlier one was too long.
        filled = KVBExpandTemplate(nameText, variables_, name) && filled;
        filled = KVBExpandTemplate(valueText, variables_, value) && filled;
        record->parameters.Put(name, value);
        WriteDebugLine("Add Parameter", (name + "=" + value).c_str(), nullptr);
        WriteDebugLine("Parameter Value", value.c_str(), nullptr);
    }
    if (!filled)
        record->status = KVBHTTPStartFailureText(kKVBHTTPTooLarge);
    return record;
}

void CKVBHTTPReader::WaitForDownloads(HANDLE done, LONG timeout, const CKVBHTTPManager& manager) {
    // Whole seconds, compared with <= below: a timeout of 60 begun at second 100 runs until the
    // clock shows 161, so the wait is not cut short by a partly elapsed second.
    const std::time_t deadline = std::time(nullptr) + timeout;
    do {
        const DWORD woken = MsgWaitForMultipleObjects(1, &done, FALSE, kHTTPReaderWaitMs, QS_ALLINPUT);
        // AddUrl has returned for each queued record by now, so no live session means finished,
        // not yet to begin. This lets a message or a timeout end the wait as the event does.
        const bool idle = manager.IsIdle() != 0;
        if (woken == WAIT_OBJECT_0 + 1) {
            KVBPumpWaitingMessages();
            if (idle)
                return;
        } else if (woken == WAIT_OBJECT_0 || (woken == WAIT_TIMEOUT && idle)) {
            return;
        }
    } while (std::time(nullptr) <= deadline);
}

// Writes the item's document and status to its variables; true when it ended with "Success".
bool CKVBHTTPReader::HandOut(Item& item) {
    const KVBHTTPUrl& record = *item.record;
    const std::string address = HTTPReaderLoggedAddress(record.url);
    if (!record.charsetNote.empty())
        KVBLogComponentWarning(Debugger(), Descriptor(), address + ": " + record.charsetNote);
    if (item.output) {
        // The document ends at its first NUL: "ab", NUL, "cd" is handed out as "ab". A record
        // without a document stores empty text, replacing what the variable held.
        const std::string document =
            record.hasDocument ? record.document.substr(0, record.document.find('\0')) : std::string();
        HTTPReaderStore(item.output.Get(), document);
        WriteDebugLine("Setup Variable", item.settings.output.c_str(), nullptr);
        if (document.empty())
            WriteDebugLine("Variable Data", "", nullptr);
        else
            KVBWriteDebugLogLines(Debugger(), "Variable Data", document.c_str(), nullptr);
    }
    if (item.status) {
        HTTPReaderStore(item.status.Get(), record.status);
        WriteDebugLine("Setup Variable", item.settings.status.c_str(), nullptr);
        KVBWriteDebugLogLines(Debugger(), "Variable Data", record.status.c_str(), nullptr);
    }
    if (record.status == kKVBHTTPSuccess)
        return true;
    KVBLogComponentFailure(Debugger(), Descriptor(), address + ": " + record.status);
    return false;
}
