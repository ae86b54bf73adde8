#include "filters/DictionaryConditionReport.h"

#include <cstring>
#include <unistd.h>

namespace {
// The longest current directory the report shows: the platform's path limit, as paths are kept in
// buffers of that size elsewhere.
constexpr std::size_t kMaxDirectory = 260;
} // namespace

std::string KVBDictionaryFileErrorReport(const std::string& path, int code) {
    // Only a known error has a description: an unknown number gives none rather than a made-up text.
    const char* description = strerrordesc_np(code);
    char directory[kMaxDirectory + 1] = {};
    if (!getcwd(directory, sizeof directory))
        directory[0] = 0;
    return "Filename: " + path + "\nCurrent directory: " + directory +
           "\nError string: " + (description ? description : "Generic Error") +
           "\nError code: " + std::to_string(code);
}
