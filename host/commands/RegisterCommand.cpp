#include "host/commands/RegisterCommand.h"

#include "host/runtime/Deliverables.h"
#include "platform/com/ErrorText.h"
#include "platform/com/HResult.h"
#include "platform/win32/Library.h"
#include "platform/win32/Registry.h"
#include "platform/win32/RegistryTransaction.h"

#include <dlfcn.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <vector>

namespace vlm::host {

namespace {

constexpr const char* kMailClientsKey = "Software\\Clients\\Mail";

std::string Absolute(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// The error line for one library, or empty when its entry point succeeded.
std::string CallEntry(const std::string& path, const char* entry) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        return "cannot load " + path + ": " + (reason ? reason : "unknown error");
    }
    std::string error;
    auto function = reinterpret_cast<HRESULT (*)()>(dlsym(library, entry));
    if (!function) {
        error = path + " has no " + entry;
    } else if (HRESULT hr = function(); FAILED(hr)) {
        // Registration writes the registry: a hive that cannot be read is the likelier cause.
        const std::string registry = RegistryProblem();
        error =
            std::string(entry) + " of " + path + " failed: " + (registry.empty() ? ErrorText(hr) : registry);
    }
    dlclose(library);
    return error;
}

// The bare names the system's code loads its platform stand-ins by, mapped to (or, unregistering,
// taken off) the stand-ins of this installation.
int MapNamedLibraries(bool unregister, std::ostream& out, std::ostream& err) {
    for (const NamedLibrary& library : NamedLibraryPaths()) {
        LONG result = ERROR_SUCCESS;
        if (!unregister) {
            result = SetLibraryPath(library.name, library.path);
        } else if (HKEY key = nullptr; RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLibrariesKey, 0, KEY_SET_VALUE,
                                                     &key) == ERROR_SUCCESS) {
            result = RegDeleteValueA(key, library.name.c_str());
            RegCloseKey(key);
            if (result == ERROR_FILE_NOT_FOUND)
                result = ERROR_SUCCESS;
        }
        if (result != ERROR_SUCCESS) {
            err << "velmora register: cannot write the registry entry of " << library.name << "\n";
            return ExitFailure;
        }
        out << (unregister ? "unmapped " : "mapped ") << library.name
            << (unregister ? "" : " to " + library.path) << "\n";
    }
    return ExitSuccess;
}

// The MAPI stand-in entered as a mail client (or its entry removed), so a Simple MAPI account finds
// its library by the client's name.
int EnterMailClient(bool unregister, std::ostream& out, std::ostream& err) {
    const NamedLibrary client = MailClientLibrary();
    const std::string key = std::string(kMailClientsKey) + "\\" + client.name;
    LONG result = ERROR_SUCCESS;
    if (unregister) {
        result = RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
        if (result == ERROR_FILE_NOT_FOUND)
            result = ERROR_SUCCESS;
    } else if (HKEY opened = nullptr;
               (result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                         nullptr, &opened, nullptr)) == ERROR_SUCCESS) {
        auto set = [&](const char* name, const std::string& text) {
            if (result == ERROR_SUCCESS)
                result = RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                        static_cast<DWORD>(text.size() + 1));
        };
        set("", client.name);
        set("DLLPath", client.path);
        set("DLLPathEx", client.path);
        RegCloseKey(opened);
    }
    if (result != ERROR_SUCCESS) {
        err << "velmora register: cannot write the registry entry of the mail client " << client.name << "\n";
        return ExitFailure;
    }
    if (unregister)
        out << "removed mail client " << client.name << "\n";
    else
        out << "entered mail client " << client.name << " as " << client.path << "\n";
    return ExitSuccess;
}

int RunRegisterCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    bool unregister = false;
    bool optionsEnded = false;
    std::vector<std::string> libraries;
    for (const std::string& arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "--unregister") {
            unregister = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            err << "usage: " << RegisterCommand.usage << "\n";
            return ExitUsage;
        } else {
            libraries.push_back(Absolute(arg));
        }
    }
    const bool ownLibraries = libraries.empty();
    if (ownLibraries)
        libraries = DeliverablePaths();

    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    for (const std::string& library : libraries) {
        // One replacement of the hive files per library, so a registration that fails or is killed
        // half-way leaves the registry as it was.
        RegistryTransaction transaction;
        std::string error = CallEntry(library, entry);
        if (error.empty() && transaction.Commit() != ERROR_SUCCESS)
            error = "cannot write the registry entries of " + library;
        if (!error.empty()) {
            err << "velmora register: " << error << "\n";
            return ExitFailure;
        }
        out << (unregister ? "unregistered " : "registered ") << library << "\n";
    }
    if (!ownLibraries)
        return ExitSuccess;
    // The stand-ins' names and the mail client go into one replacement of the hive files too, so no key is
    // left without its values.
    RegistryTransaction transaction;
    std::ostringstream said;
    int result = MapNamedLibraries(unregister, said, err);
    if (result == ExitSuccess)
        result = EnterMailClient(unregister, said, err);
    if (result != ExitSuccess)
        return result;
    if (transaction.Commit() != ERROR_SUCCESS) {
        err << "velmora register: cannot write the registry entries of the platform stand-ins\n";
        return ExitFailure;
    }
    out << said.str();
    return ExitSuccess;
}

} // namespace

const Command RegisterCommand{
    "register", "velmora register [--unregister] [LIBRARY...]",
    "registers the system's libraries, or only the component libraries named by path "
    "(a .so exporting DllRegisterServer), in the registry of $VELMORA_HOME; a rule "
    "set loads only once they are",
    &RunRegisterCommand};

} // namespace vlm::host
