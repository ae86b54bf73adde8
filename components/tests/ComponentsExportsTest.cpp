// The components library exports exactly the entry points and helpers other libraries link against:
// its dynamic symbol table, read with nm, against the list.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Global functions the library defines in its dynamic symbol table, by name (without parameters,
// so overloads count each), read with nm. Weak symbols are left out: they are the standard
// library's templates, whose instances keep the default visibility the standard library gives them.
std::map<std::string, int> ExportedFunctions(const std::string& library) {
    std::map<std::string, int> names;
    const std::string command = "nm -D --defined-only -C '" + library + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return names;
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        output.append(buffer, n);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // "0000000000040a30 T DllCanUnloadNow" or "... T get_CustomProperty(IKVBPropertyArray*, ...)"
        const std::size_t type = line.find(' ');
        if (type == std::string::npos || line.compare(type, 3, " T ") != 0)
            continue;
        const std::string symbol = line.substr(type + 3);
        ++names[symbol.substr(0, symbol.find('('))];
    }
    return names;
}

TEST(ComponentsExports, ExactlyTheEntryPointsAndTheHelpersOtherLibrariesLinkAgainst) {
    const std::map<std::string, int> expected = {
        {"DllCanUnloadNow", 1},
        {"DllGetClassObject", 1},
        {"DllRegisterServer", 1},
        {"DllUnregisterServer", 1},
        {"KVBCreateDataObject", 3}, // from wide text, from ANSI text, of a size
        {"KVBGetRegistryLong", 1},
        {"KVBGetRegistryString", 1},
        {"KVBSetRegistryLong", 1},
        {"KVBWriteDebugLogLines", 1},
        {"KVBWriteDebugLogLines2", 1},
        {"GetDispatchValueEx", 1},
        {"PutDispatchValueEx", 1},
        {"GetVariableValueEx", 1},
        {"PutVariableValueEx", 1},
        {"IKVBPersistTextStream_Load", 1},
        {"IKVBPersistTextStream_Save", 1},
        {"IKVBPersistTextStream_SaveComponent", 1},
        {"get_CustomProperty", 2}, // ANSI and wide name
        {"put_CustomProperty", 2},
    };
    EXPECT_EQ(ExportedFunctions(COMPONENTS_LIBRARY_PATH), expected);
}

} // namespace
