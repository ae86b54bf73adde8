/*
 * Swaps the installation path and its placeholder in both directions, reading the path from the
 * registry on each call. Storing matches without regard to case, so a path typed differently still
 * becomes the placeholder.
 */
#include "database/RootPathText.h"

#include "database/DatabaseConnection.h"
#include "framework/registration/RegistryAccess.h"

#include <cctype>
#include <string_view>

namespace root_path_text {

std::string InstallationPath() {
    std::string path;
    KVBGetRegistryString(KVB_PRODUCT_KEY, "Path", path);
    return path;
}

std::size_t FindNoCase(const std::string& text, std::string_view what, std::size_t from) {
    for (std::size_t i = from; i + what.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < what.size() && std::tolower(static_cast<unsigned char>(text[i + k])) ==
                                      std::tolower(static_cast<unsigned char>(what[k])))
            ++k;
        if (k == what.size())
            return i;
    }
    return std::string::npos;
}

} // namespace root_path_text

std::string KVBShownRootPath(const std::string& stored) {
    return root_path_text::InstallationPath().empty() ? stored : KVBExpandRootPath(stored);
}

std::string KVBStoredRootPath(const std::string& shown) {
    static constexpr std::string_view kRoot = "<%VLMROOT%>";
    const std::string path = root_path_text::InstallationPath();
    // An empty path would match at every position without advancing, so the loop below relies on
    // this return.
    if (path.empty())
        return shown;
    std::string stored;
    std::size_t from = 0;
    // With path "C:\App", "Data Source=c:\app\x.db" matches at 12, the search resumes at 18, and
    // the result is "Data Source=<%VLMROOT%>\x.db".
    for (std::size_t at; (at = root_path_text::FindNoCase(shown, path, from)) != std::string::npos;
         from = at + path.size())
        stored.append(shown, from, at - from).append(kRoot);
    return stored.append(shown, from);
}
