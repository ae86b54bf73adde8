// The registry's hive files from arbitrary bytes: damaged text is refused with a line and a reason
// (never a crash), and a hive that reads is written back as text that reads into the same text again.
#include "platform/win32/RegistryHive.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";

void Require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vlm::HiveText hive =
        vlm::ParseHive(std::string_view(reinterpret_cast<const char*>(data), size), kRoot);
    if (!hive.root) {
        Require(hive.errorLine >= 1 && !hive.error.empty());
        return 0;
    }
    const std::string text = vlm::FormatHive(*hive.root, kRoot);
    const vlm::HiveText again = vlm::ParseHive(text, kRoot);
    Require(again.root != nullptr);
    Require(vlm::FormatHive(*again.root, kRoot) == text);
    return 0;
}
