// Which cell styles show their number as a date or time: the Value property hands those cells out as
// dates, while Value2 always gives the stored serial number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::excel {

// True for a number format code that shows a date or a time ("yyyy-mm-dd", "h:mm", "[h]:mm").
bool IsDateFormatCode(std::string_view code);

class DateStyles {
public:
    // From a styles part's text; an unreadable part gives no date styles (throws nothing).
    static DateStyles FromStylesPart(const std::string& bytes);
    bool IsDate(uint32_t style) const { return style < dates_.size() && dates_[style]; }

private:
    std::vector<bool> dates_;
};

} // namespace vlm::excel
