// The lines of component text as its readers take them: LF ends a line, CR is dropped wherever it
// stands, blanks around the line do not count.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vlm::host {

class ComponentTextLines {
public:
    explicit ComponentTextLines(std::string_view text) : text_(text) {}

    // The next line into line; false at the end of the text.
    bool Next(std::string& line);
    // The number of the line Next gave last, from 1.
    std::size_t Number() const { return number_; }

private:
    std::string_view text_;
    std::size_t start_ = 0;
    std::size_t number_ = 0;
};

// Whether line is a block's header: it starts with "component" in any case.
bool IsComponentHeader(std::string_view line);

} // namespace vlm::host
