// Small pieces of the workbook XML: names without their namespace prefix, attribute lookup by local
// name, escaping for output, and the format's "_xHHHH_" escapes for characters XML cannot carry.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace vlm::excel {

// "x:row" -> "row".
std::string_view LocalName(std::string_view name);
// The first child element with this local name; an empty node when none.
pugi::xml_node Child(pugi::xml_node node, std::string_view localName);
// The attribute with this local name (any prefix); an empty attribute when none.
pugi::xml_attribute Attribute(pugi::xml_node node, std::string_view localName);
// The prefix of an element's name including its colon ("x:"), or "".
std::string PrefixOf(pugi::xml_node node);

// Text and attribute values as XML writes them. In text, CR is a character reference (XML turns a literal
// one into LF), the control characters XML 1.0 forbids are "_xHHHH_", and a literal "_xHHHH_" is kept by
// escaping its "_"; in attributes every control character is a character reference.
void AppendEscapedText(std::string& out, std::string_view text);
void AppendEscapedAttribute(std::string& out, std::string_view text);
// Reverses the "_xHHHH_" escapes of cell and shared-string text.
std::string DecodeEscapes(std::string_view text);

// Parses a part; throws ComError naming the part when it is not well-formed XML.
void ParsePart(pugi::xml_document& document, const std::string& bytes, const std::string& name);

} // namespace vlm::excel
