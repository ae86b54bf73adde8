/*
 * Turns strings into workbook XML and back: names are matched without their prefix, text is
 * escaped on the way out and decoded on the way in, and a whole part is parsed into a tree, with
 * damage raised as a ComError. Both escaping entry points run one loop, and a flag picks text or
 * attribute rules. Decoding reverses only the unit escapes of the text rules; entities and
 * character references are left to the XML parser, which has to run first.
 */
#include "platform/excel/XmlText.h"

#include "platform/com/ComError.h"

#include <cstdio>

namespace vlm::excel {
namespace {

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when text[i] opens "_xHHHH_".
bool IsEscapeAt(std::string_view text, std::size_t i) {
    // The length check comes first because the form is seven characters long and text[i + 6] is
    // read in the same condition. The x must be lowercase, while IsHex takes digits of either
    // case.
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
        return false;
    for (std::size_t k = i + 2; k < i + 6; ++k)
        if (!IsHex(text[k]))
            return false;
    return true;
}

bool NeedsUnitEscape(char c) {
    // Without the cast, a UTF-8 byte above 0x7F would be negative where char is signed and would
    // pass for a control character.
    const auto code = static_cast<unsigned char>(c);
    return code < 0x20 && c != '\n' && c != '\t' && c != '\r';
}

// True when the "_" at text[i] would open "_xHHHH_" in the written text: the next character after the
// four digits is a "_" or is itself written as an escape.
bool OpensEscapeWhenWritten(std::string_view text, std::size_t i) {
    // The caller has already found the "_" at i, so only the rest is tested. For "_x0041_" the
    // answer is true and the text is written as "_x005F_x0041_", which decodes to the same seven
    // characters again.
    if (i + 7 > text.size() || text[i + 1] != 'x')
        return false;
    for (std::size_t k = i + 2; k < i + 6; ++k)
        if (!IsHex(text[k]))
            return false;
    return text[i + 6] == '_' || NeedsUnitEscape(text[i + 6]);
}

void AppendUnitEscape(std::string& out, unsigned unit) {
    // Seven characters and the terminator fill the buffer exactly, so unit must not exceed 0xFFFF;
    // a fifth digit would push out the closing "_".
    char code[8];
    std::snprintf(code, sizeof code, "_x%04X_", unit);
    out += code;
}

// A character written as it is.
bool IsPlain(char c, bool attribute) {
    if (static_cast<unsigned char>(c) < 0x20)
        return !attribute && (c == '\n' || c == '\t');
    return c != '&' && c != '<' && c != '>' && c != (attribute ? '"' : '_');
}

void AppendEscaped(std::string& out, std::string_view text, bool attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t plain = i;
        // Copies the longest plain run with one append, so only the character that ended the run
        // goes through the chain below.
        while (i < text.size() && IsPlain(text[i], attribute))
            ++i;
        out.append(text.data() + plain, i - plain);
        if (i == text.size())
            break;
        const char c = text[i];
        const auto code = static_cast<unsigned char>(c);
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"' && attribute) {
            out += "&quot;";
        } else if (c == '\r' || (attribute && code < 0x20)) {
            // A literal CR comes back as LF, and whitespace in an attribute as a space.
            out += "&#" + std::to_string(code) + ";";
        } else if (NeedsUnitEscape(c)) {
            AppendUnitEscape(out, code);
        } else if (c == '_' && !attribute && OpensEscapeWhenWritten(text, i)) {
            out += "_x005F_";
        } else {
            // Reached by a "_" in text that opens no escape: it ends a run only so that what
            // follows it can be looked at.
            out += c;
        }
    }
}

// Writes one to four bytes by the size of code, so 0xE9 becomes 0xC3 0xA9. Surrogates are not
// screened here; DecodeEscapes combines or replaces them first.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

unsigned EscapedUnit(std::string_view text, std::size_t i) {
    // Valid only where IsEscapeAt holds for i: std::stoul throws when it finds no hex digit.
    return static_cast<unsigned>(std::stoul(std::string(text.substr(i + 2, 4)), nullptr, 16));
}

bool IsHighSurrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsSurrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

} // namespace

std::string_view LocalName(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node Child(pugi::xml_node node, std::string_view localName) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && LocalName(child.name()) == localName)
            return child;
    return {};
}

pugi::xml_attribute Attribute(pugi::xml_node node, std::string_view localName) {
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
         attribute = attribute.next_attribute())
        if (LocalName(attribute.name()) == localName)
            return attribute;
    return {};
}

std::string PrefixOf(pugi::xml_node node) {
    std::string_view name(node.name());
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

void AppendEscapedText(std::string& out, std::string_view text) {
    AppendEscaped(out, text, false);
}

void AppendEscapedAttribute(std::string& out, std::string_view text) {
    AppendEscaped(out, text, true);
}

std::string DecodeEscapes(std::string_view text) {
    if (text.find("_x") == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsEscapeAt(text, i)) {
            unsigned unit = EscapedUnit(text, i);
            // Leaves i on the closing "_", which the loop's own step then passes. An escape that
            // follows directly therefore starts at i + 1.
            i += 6;
            // A pair of escapes is one character; a surrogate alone is none, and UTF-8 cannot carry it.
            if (IsHighSurrogate(unit) && IsEscapeAt(text, i + 1) && IsSurrogate(EscapedUnit(text, i + 1)) &&
                !IsHighSurrogate(EscapedUnit(text, i + 1))) {
                // For "_xD83D__xDE00_" the high half gives 0x3D << 10 = 0xF400 and the low half
                // 0x200, so the result is 0x10000 + 0xF600 = 0x1F600.
                unit = 0x10000 + ((unit - 0xD800) << 10 | (EscapedUnit(text, i + 1) - 0xDC00));
                i += 7;
            } else if (IsSurrogate(unit)) {
                unit = 0xFFFD;
            }
            AppendUtf8(out, unit);
        } else {
            out += text[i];
        }
    }
    return out;
}

void ParsePart(pugi::xml_document& document, const std::string& bytes, const std::string& name) {
    // pugixml takes a NUL for the end of the text and would read the part as far as it.
    if (bytes.find('\0') != std::string::npos)
        throw ComError(E_FAIL,
                       std::string_view("The workbook part " + name + " is damaged (it holds a NUL byte)."));
    // load_buffer parses a copy, so bytes need not outlive document. parse_ws_pcdata_single keeps
    // whitespace that is the whole content of an element; without it a text of one space would
    // read as empty. parse_declaration keeps the XML declaration as a node of the tree.
    const pugi::xml_parse_result result =
        document.load_buffer(bytes.data(), bytes.size(),
                             pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single);
    if (!result)
        throw ComError(E_FAIL, std::string_view("The workbook part " + name + " is damaged (" +
                                                result.description() + ")."));
}

} // namespace vlm::excel
