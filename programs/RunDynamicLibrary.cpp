/*
 * Calls one export of a dynamic library with five strings and keeps the text it returns, or a
 * failure message, in a script variable. GenerateScript gathers the variables the settings mention
 * into variables_; Run later fills the settings from them, switches folders if the flag asks for
 * it and hands over to Call, which loads the library, makes the call and sets the status text.
 * Small scope objects undo the folder change and the load on every way out, exceptions included.
 */
#include "programs/RunDynamicLibrary.h"

#include "framework/host/DebugOutput.h"
#include "framework/text/BstrText.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Library.h"
#include "platform/win32/SystemMessage.h"
#include "programs/SettingText.h"

#include <algorithm>
#include <cxxabi.h>
#include <dlfcn.h>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>

namespace run_dynamic_library {

// The longest exception message kept in the status text.
constexpr std::size_t kMaxExceptionMessage = 1024;
// The message of a thrown value that is no std::exception and so carries none.
constexpr const char* kUnknownException = "an exception of unknown type";

// An error gives an empty string, which ChangeFolder takes as "stay here"; a folder that could not
// be read is therefore never restored to a wrong place.
std::string CurrentFolder() {
    std::error_code error;
    std::string folder = std::filesystem::current_path(error).string();
    return error ? std::string() : folder;
}

void ChangeFolder(const std::string& folder) {
    std::error_code ignored;
    if (!folder.empty())
        std::filesystem::current_path(folder, ignored);
}

// Makes folder current again when it goes, however the run in between ends.
class FolderRestore {
public:
    // An empty folder makes the destructor do nothing, which is how Run skips the restore when the
    // folder flag is off.
    explicit FolderRestore(std::string folder) : folder_(std::move(folder)) {}
    FolderRestore(const FolderRestore&) = delete;
    FolderRestore& operator=(const FolderRestore&) = delete;
    ~FolderRestore() { ChangeFolder(folder_); }

private:
    std::string folder_;
};

// Frees a loaded library when it goes.
struct LibraryRelease {
    void operator()(HMODULE library) const { FreeLibrary(library); }
};
using LoadedLibrary = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryRelease>;

// The text is cut at its last carriage return, so "Not found.\r\n" becomes "Not found." and fits
// inside the one-line entry of the report.
std::string SystemErrorText(DWORD code) {
    char text[512] = {};
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 1033, text,
                       sizeof text, nullptr) == 0)
        return "Generic Error";
    std::string message = text;
    if (const std::size_t cr = message.rfind('\r'); cr != std::string::npos)
        message.erase(cr);
    return message;
}

// The loader's own words for why a path does not load: asked again, as the failed load consumed them. A
// bare name may stand for another file (Library.h), so the loader is not asked about it.
std::string LoaderCause(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.find('/') == std::string::npos)
        return std::string();
    // A load that succeeds this time has no cause to report, and its handle is closed at once so
    // that no extra reference keeps the library loaded.
    if (void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
        dlclose(handle);
        return std::string();
    }
    const char* cause = dlerror();
    return cause ? cause : std::string();
}

// The code is printed as a signed number: 126 stays 126, but 0x8007007E appears as -2147024770.
// The folder shown is the one current when the report is built, after Call has undone any change
// made by the load.
std::string LoadFailureReport(const std::string& name, DWORD code) {
    std::string text = SystemErrorText(code);
    if (const std::string cause = LoaderCause(name); !cause.empty())
        text += " (" + cause + ")";
    return "Filename: " + name + "\nCurrent directory: " + CurrentFolder() + "\nError string: " + text +
           "\nError code: " + std::to_string(static_cast<int32_t>(code));
}

} // namespace run_dynamic_library

HRESULT CKVBDLLProcessor::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Run Dynamic Library", "DLLProc", KVBCategoryProcessors, 1,
                                    0);
}

HRESULT CKVBDLLProcessor::GenerateScript(IKVBScriptEngine* engine, LONG) {
    variables_.RemoveAll();
    for (const char* setting :
         {"Name", "Function", "Parameter0", "Parameter1", "Parameter2", "Parameter3", "Parameter4"})
        KVBCollectVariables(CustomText(setting).c_str(), variables_);
    // The Status setting is itself a variable's name, so it is inserted whole instead of being
    // searched for placeholders.
    if (const std::string name = CustomText("Status"); !name.empty())
        variables_.Insert(name.c_str(), nullptr);
    return WriteProcessorScript(engine, MessageArgument::None);
}

HRESULT CKVBDLLProcessor::GetVariableCount(LONG* count) {
    if (!count)
        return S_OK;
    // The list is rebuilt on each call, so repeated calls do not add the name twice; the count is
    // 0 or 1.
    variableNames_.clear();
    if (std::string name = CustomText("Status"); !name.empty())
        variableNames_.push_back(std::move(name));
    *count = static_cast<LONG>(variableNames_.size());
    return S_OK;
}

bool CKVBDLLProcessor::Run() {
    TraceIdentity();
    LONG flags = 0;
    if (Descriptor())
        Descriptor()->get_Flags(&flags);
    std::string name, function, arguments[5];
    // The function is not filled once the name proved too long. The parameter loop below puts the
    // fill before "&& fits" instead, so all five are filled and traced even after an earlier
    // failure.
    bool fits = KVBFillSettingText(CustomText("Name"), variables_, name, kKVBMaxLibraryArgument) &&
                KVBFillSettingText(CustomText("Function"), variables_, function, kKVBMaxLibraryArgument);
    if (Debugger()) {
        WriteDebugLine("DLL name", name.c_str(), nullptr);
        WriteDebugLine("DLL function", function.c_str(), nullptr);
    }
    for (int i = 0; i < 5; ++i) {
        const std::string setting = "Parameter" + std::to_string(i);
        fits = KVBFillSettingText(CustomText(setting.c_str()), variables_, arguments[i],
                                  kKVBMaxLibraryArgument) &&
               fits;
        if (Debugger())
            WriteDebugLine(setting.c_str(), arguments[i].c_str(), nullptr);
    }

    std::string status;
    bool succeeded = false;
    if (!fits) {
        status = "Failed! A setting is longer than " + std::to_string(kKVBMaxLibraryArgument) + " bytes.";
        LogRunFailure(status);
    } else {
        // Declared outside the flag's block so that it lasts through Call: the library is called
        // and freed while its folder is still current, and only then does the starting folder
        // return.
        const run_dynamic_library::FolderRestore restore(
            flags & kKVBChangeToLibraryFolder ? run_dynamic_library::CurrentFolder() : std::string());
        std::string library = name;
        if (flags & kKVBChangeToLibraryFolder) {
            std::string path = name;
            std::replace(path.begin(), path.end(), '\\', '/');
            // The absolute path must be taken before the folder changes. Started in /work,
            // "lib\tools.so" loads as /work/lib/tools.so with /work/lib current; a bare "tools.so"
            // is passed on unchanged, for the loader to look up.
            const std::filesystem::path full = std::filesystem::absolute(path);
            // A relative path names the file from the starting folder, not from the library's own.
            if (path.find('/') != std::string::npos)
                library = full.string();
            run_dynamic_library::ChangeFolder(full.parent_path().string());
        }
        succeeded = Call(library, function, arguments, status);
    }

    const std::string statusName = CustomText("Status");
    // Success and failure both pass through here, so the script variable receives the failure text
    // as well.
    KVBStoreSettingResult(variables_, statusName, status);
    if (Debugger() && !statusName.empty() && variables_.Lookup(statusName.c_str())) {
        WriteDebugLine("Setup variable", statusName.c_str(), nullptr);
        KVBWriteDebugLogLines(Debugger(), "Variable data", status.c_str(), nullptr);
    }
    return succeeded;
}

bool CKVBDLLProcessor::Call(const std::string& name, const std::string& function,
                            const std::string (&arguments)[5], std::string& status) {
    DWORD loadError = 0;
    // Declared before the try block so that it goes last: the strings, the returned text and a
    // caught exception, whose code may lie in the library, are all released before the library is
    // freed.
    run_dynamic_library::LoadedLibrary library;
    {
        // The library's start-up code may change the current folder; the load must not leave that behind.
        const run_dynamic_library::FolderRestore restore(run_dynamic_library::CurrentFolder());
        library.reset(LoadLibraryA(name.c_str()));
        // Read inside the block, before the folder restore makes further system calls that might
        // replace the error.
        loadError = GetLastError();
    }
    if (!library) {
        status = "Failed! Can't load library: " + name;
        const std::string report = run_dynamic_library::LoadFailureReport(name, loadError);
        const std::string title = KVBDescriptorText(Descriptor(), &IKVBComponent::get_RenderTitle);
        KVBLogMessage(Debugger(), KVBBstrText(title).Get(), KVBBstrText(report).Get(), kKVBLogError);
        // With a debugger attached the report is logged a second time without it; with none, the
        // first call already passed null and a repeat would duplicate the entry.
        if (Debugger())
            KVBLogMessage(nullptr, KVBBstrText(title).Get(), KVBBstrText(report).Get(), kKVBLogError);
        return false;
    }
    // The lookup goes by name alone, so the export must really have the signature of
    // KVBLibraryFunction.
    const auto entry = reinterpret_cast<KVBLibraryFunction>(GetProcAddress(library.get(), function.c_str()));
    if (!entry) {
        status = "Failed! Can't load function: " + function;
        LogRunFailure(status);
        return false;
    }
    // A library is code of any kind: whatever it throws ends at this call.
    try {
        vlm::Bstr texts[5];
        for (int i = 0; i < 5; ++i)
            texts[i] = KVBBstrText(arguments[i]);
        BSTR answer = entry(texts[0].Get(), texts[1].Get(), texts[2].Get(), texts[3].Get(), texts[4].Get());
        // Ownership is taken before the conversion, so the string is freed even if converting it
        // throws. A null answer counts as success with an empty status.
        vlm::Bstr owned;
        *owned.ReleaseAndGetAddressOf() = answer;
        status = answer ? KVBAnsiText(answer) : std::string();
        return true;
    } catch (const abi::__forced_unwind&) {
        // Thread cancellation unwinds the stack this way in the GNU runtime, and swallowing it
        // ends the process. This handler has to stand before the catch-all.
        throw;
    } catch (const std::exception& error) {
        status = "Failed! Exception occured: " +
                 std::string(error.what()).substr(0, run_dynamic_library::kMaxExceptionMessage);
    } catch (...) {
        status = "Failed! Exception occured: " + std::string(run_dynamic_library::kUnknownException);
    }
    LogRunFailure(status);
    return false;
}

void CKVBDLLProcessor::LogRunFailure(const std::string& text) {
    const std::string title = KVBDescriptorText(Descriptor(), &IKVBComponent::get_RenderTitle);
    KVBLogMessage(Debugger(), KVBBstrText(title).Get(), KVBBstrText(text).Get(), kKVBLogError);
}
