#include "host/Deliverables.h"

#include <filesystem>
#include <system_error>

namespace vlm::host {

namespace {

// Relative to the executable's directory; the build defines each as it lays the targets out.
constexpr const char* kBuildTreePaths[] = {
    VLM_COMPONENTS_LIBRARY,
    VLM_VORTANE_LIBRARY,
    VLM_CONNECTORS_LIBRARY,
};

std::filesystem::path ExecutableDirectory() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path(error) : self.parent_path();
}

} // namespace

std::vector<std::string> DeliverablePaths() {
    std::filesystem::path directory = ExecutableDirectory();
    std::vector<std::string> paths;
    for (const char* relative : kBuildTreePaths) {
        std::filesystem::path inBuildTree = (directory / relative).lexically_normal();
        std::filesystem::path beside = directory / inBuildTree.filename();
        std::error_code error;
        bool useBeside =
            !std::filesystem::exists(inBuildTree, error) && std::filesystem::exists(beside, error);
        paths.push_back((useBeside ? beside : inBuildTree).string());
    }
    return paths;
}

} // namespace vlm::host
