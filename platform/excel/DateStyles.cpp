/*
 * Decides for each cell style whether its numbers are dates. FromStylesPart first judges the
 * custom formats by their codes, then walks the cell formats in order and records one flag apiece,
 * so a style number indexes the result directly. Formats without a custom entry go by their number
 * alone.
 */
#include "platform/excel/DateStyles.h"

#include "platform/excel/XmlText.h"

#include <map>

namespace vlm::excel {
namespace {

// The built-in number formats that show dates and times.
bool IsBuiltInDateFormat(uint32_t id) {
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

} // namespace

bool IsDateFormatCode(std::string_view code) {
    // Only the first section (positive numbers) decides.
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (quoted) {
            quoted = c != '"';
            continue;
        }
        switch (c) {
        case '"':
            quoted = true;
            break;
        case '\\':
        case '_':
        case '*':
            // The character after one of these is a literal, a padding width or a fill: in 0\d the
            // d is no day. At the end of the code the extra step merely ends the loop.
            ++i;
            break;
        case ';':
            return false;
        case '[': {
            const std::size_t close = code.find(']', i);
            if (close == std::string_view::npos)
                return false;
            const std::string_view inside = code.substr(i + 1, close - i - 1);
            // Elapsed time ([h], [mm], [ss]) is a time; colours and conditions are not.
            if (!inside.empty() && (inside[0] == 'h' || inside[0] == 'H' || inside[0] == 'm' ||
                                    inside[0] == 'M' || inside[0] == 's' || inside[0] == 'S'))
                return true;
            i = close;
            break;
        }
        default:
            // Setting bit 0x20 folds capitals to lower case: D (0x44) becomes d (0x64).
            switch (c | 0x20) {
            case 'd':
            case 'm':
            case 'y':
            case 'h':
            case 's':
                return true;
            default:
                break;
            }
        }
    }
    return false;
}

DateStyles DateStyles::FromStylesPart(const std::string& bytes) {
    DateStyles styles;
    pugi::xml_document document;
    if (!document.load_buffer(bytes.data(), bytes.size()))
        return styles;
    const pugi::xml_node root = document.document_element();
    std::map<uint32_t, bool> custom;
    for (pugi::xml_node format : Child(root, "numFmts").children())
        if (LocalName(format.name()) == "numFmt")
            custom[Attribute(format, "numFmtId").as_uint()] =
                IsDateFormatCode(Attribute(format, "formatCode").as_string());
    for (pugi::xml_node xf : Child(root, "cellXfs").children()) {
        // Skipped before anything is pushed, so other elements do not shift the style numbers.
        if (LocalName(xf.name()) != "xf")
            continue;
        const uint32_t id = Attribute(xf, "numFmtId").as_uint();
        auto found = custom.find(id);
        // A custom entry overrides the built-in meaning, so id 14 defined with code 0.00 is no
        // date.
        styles.dates_.push_back(found != custom.end() ? found->second : IsBuiltInDateFormat(id));
    }
    return styles;
}

} // namespace vlm::excel
