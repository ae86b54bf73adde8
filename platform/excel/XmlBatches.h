// Reading a large XML part a slice at a time: a light scan finds where elements start and end (comments,
// CDATA, processing instructions and quoted attribute values skipped), and the children of one element
// are parsed by pugixml in batches of consecutive children. Memory then follows one batch's tree and
// the values taken from it, not the tree of the whole part.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <functional>
#include <string_view>

namespace vlm::excel {

// Children parsed together; their tree is a few times this size.
inline constexpr std::size_t kXmlBatchBytes = std::size_t{4} << 20;

// Where one element lies in the text. For an empty-element tag the content is empty at its end.
struct ElementSpan {
    std::size_t begin = 0;
    std::size_t contentBegin = 0;
    std::size_t contentEnd = 0;
    std::size_t end = 0;
    std::string_view name;
};

// The document element; false when the text has none or its markup is broken.
bool FindDocumentElement(std::string_view xml, ElementSpan& element);
// The document element by its start tag alone, without the scan to its end: its content is taken to run to
// the end of the text, so a caller checks the markup it does not read itself. False when the text has no
// start tag before any end tag.
bool FindDocumentStart(std::string_view xml, ElementSpan& element);
// Parses the children of parent in batches and hands each child element to visit in order; false when
// the markup is broken (what was visited stays visited).
bool ForEachChildElement(std::string_view xml, const ElementSpan& parent,
                         const std::function<void(pugi::xml_node)>& visit);
// The first child element of parent with this local name by its start tag alone, as FindDocumentStart finds
// the document element: its content is taken to run to the end of parent's content. False when there is none
// or the markup before it breaks.
bool FindChildStart(std::string_view xml, const ElementSpan& parent, std::string_view localName,
                    ElementSpan& child);
// For an element found by its start tag alone: visits its children as ForEachChildElement does and takes
// the first end tag among them for its own, which sets the span's content end and end; false when the
// markup is broken or the end tag is missing or names another element.
bool ForEachChildElementToEnd(std::string_view xml, ElementSpan& element,
                              const std::function<void(pugi::xml_node)>& visit);

} // namespace vlm::excel
