// The lines of a text, without their LF ends, for tests that compare output line by line.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace vlm::testing {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace vlm::testing
