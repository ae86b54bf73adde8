/*
 * Cleans a proposed file name and completes a chosen one with the extension of the selected
 * filter.
 */
#include "framework/text/FileDialogNames.h"

namespace vlm {
std::string TextFileProposal(std::string_view proposal) {
    std::string name;
    for (char c : proposal)
        if (std::string_view("<>:\"/\\|").find(c) == std::string_view::npos)
            name += c;
    if (!name.empty() && name.find('.') == std::string::npos)
        name += ".txt";
    return name;
}

std::string WithFilterExtension(std::string_view chosen, std::string_view pattern) {
    std::string name(chosen);
    // Without a separator, npos + 1 wraps to 0 and the whole name is the last part.
    const std::size_t partStart = chosen.find_last_of("\\/") + 1;
    if (chosen.find('.', partStart) != std::string_view::npos || pattern.empty())
        return name;
    // For "*.eml;*.msg" the ";" is at 5, so four characters from 1 give ".eml"; without a ";" the
    // huge count is cut to the pattern's end.
    const std::string_view extension = pattern.substr(1, pattern.find(';') - 1);
    if (extension.empty() || extension.find_first_of("*?") != std::string_view::npos)
        return name;
    return name.append(extension);
}
} // namespace vlm
