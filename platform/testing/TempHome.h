// A temporary VELMORA_HOME for one test: created empty, the registry cache dropped on entry and on
// exit, the folder removed afterwards and the previous value restored.
#pragma once

#include "platform/win32/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace vlm::testing {

class TempHome {
public:
    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
        if (const char* old = std::getenv("VELMORA_HOME"))
            saved_ = old;
        setenv("VELMORA_HOME", path_.c_str(), 1);
        ResetRegistryCache();
    }
    ~TempHome() {
        ResetRegistryCache();
        if (saved_)
            setenv("VELMORA_HOME", saved_->c_str(), 1);
        else
            unsetenv("VELMORA_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::optional<std::string> saved_;
};

} // namespace vlm::testing
