/*
 * Turns library paths fixed at build time into paths for the running process. Each lookup starts
 * from the executable's directory and lets Locate choose between two candidates; nothing is
 * cached, so every call probes the disk again. A path is returned even when neither candidate
 * exists. IsDeliverableClass goes further and loads the listed libraries to ask for a class
 * factory.
 */
#include "host/runtime/Deliverables.h"

#include "platform/com/ClassFactory.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace vlm::host {

namespace {

// Relative to the executable's directory; the build defines each as it lays the targets out. The
// spreadsheet program's stand-in is an in-process server registered as the deliverables are.
constexpr const char* kBuildTreePaths[] = {
    VLM_COMPONENTS_LIBRARY, VLM_VORTANE_LIBRARY, VLM_CONNECTORS_LIBRARY,
    VLM_ZINTAR_LIBRARY,     VLM_EXCEL_LIBRARY,
};

// The language engines this build made (none: an empty list).
constexpr const char* kScriptEngines[] = {VLM_SCRIPT_ENGINE_LIBRARIES nullptr};

struct BuildTreeName {
    const char* name;
    const char* relative;
};
constexpr BuildTreeName kNamedLibraries[] = {
    {"rasapi32.dll", VLM_RAS_LIBRARY},
};

constexpr BuildTreeName kMailClient{"Velmora MAPI", VLM_MAPI_LIBRARY};

// If the link cannot be read, the working directory stands in; should that fail too, the result is
// empty and Locate yields relative paths.
std::filesystem::path ExecutableDirectory() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path(error) : self.parent_path();
}

std::string Locate(const std::filesystem::path& directory, const char* relative) {
    // From /b/host, "../components/libx.so" becomes /b/components/libx.so, and the alternative is
    // /b/host/libx.so.
    std::filesystem::path inBuildTree = (directory / relative).lexically_normal();
    std::filesystem::path beside = directory / inBuildTree.filename();
    std::error_code error;
    // These overloads do not throw: a probe that fails counts as a file not found.
    bool useBeside = !std::filesystem::exists(inBuildTree, error) && std::filesystem::exists(beside, error);
    return (useBeside ? beside : inBuildTree).string();
}

} // namespace

std::vector<std::string> DeliverablePaths() {
    std::filesystem::path directory = ExecutableDirectory();
    std::vector<std::string> paths;
    for (const char* relative : kBuildTreePaths)
        paths.push_back(Locate(directory, relative));
    // The closing nullptr keeps the array from being empty when no engine was built, so it is
    // skipped here.
    for (const char* relative : kScriptEngines)
        if (relative)
            paths.push_back(Locate(directory, relative));
    return paths;
}

bool IsDeliverableClass(REFCLSID clsid) {
    for (const std::string& path : DeliverablePaths()) {
        // A library that does not load is passed over, and the search goes on.
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const auto getClassObject =
            library ? reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(library, "DllGetClassObject")) : nullptr;
        IClassFactory* factory = nullptr;
        if (getClassObject &&
            SUCCEEDED(getClassObject(clsid, IClassFactory::iid, reinterpret_cast<void**>(&factory)))) {
            // Only the factory's existence matters, so the reference just obtained is given back.
            factory->Release();
            return true;
        }
    }
    return false;
}

std::vector<NamedLibrary> NamedLibraryPaths() {
    std::filesystem::path directory = ExecutableDirectory();
    std::vector<NamedLibrary> libraries;
    for (const BuildTreeName& library : kNamedLibraries)
        libraries.push_back({library.name, Locate(directory, library.relative)});
    return libraries;
}

NamedLibrary MailClientLibrary() {
    return {kMailClient.name, Locate(ExecutableDirectory(), kMailClient.relative)};
}

} // namespace vlm::host
