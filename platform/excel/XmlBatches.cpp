/*
 * Reads large XML text without building a tree of the whole. A small scanner finds tags and
 * element ends by offset, and the children of an element are then parsed by pugixml in batches and
 * handed to a callback one at a time. An element can be found complete, which scans to its end
 * tag, or by its start tag alone, which leaves a provisional end that ForEachChildElementToEnd
 * corrects as it walks. The offsets refer to the text passed in, so the same text must be given to
 * each call that uses a span.
 */
#include "platform/excel/XmlBatches.h"

#include "platform/excel/XmlText.h"

#include <cstring>

namespace vlm::excel {
namespace {

enum class TagKind { Start, Empty, End };

// The offsets and the name refer to the scanned text; begin is the position of '<', and name keeps
// any namespace prefix.
struct Tag {
    TagKind kind = TagKind::Start;
    std::size_t begin = 0;
    std::size_t end = 0; // just past '>'
    std::string_view name;
};

bool IsNameEnd(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

// NoMore means no further '<' below the limit; Broken means markup that begins there but is
// malformed or does not finish.
enum class ScanResult { Found, NoMore, Broken };

// The next start, empty-element or end tag at or after pos, below limit.
ScanResult NextTag(std::string_view xml, std::size_t& pos, std::size_t limit, Tag& tag) {
    // Each pass returns or skips one comment, CDATA section, instruction or declaration, so a '<'
    // inside those is not taken for a tag.
    for (;;) {
        const std::size_t lt = xml.find('<', pos);
        if (lt == std::string_view::npos || lt >= limit)
            return ScanResult::NoMore;
        const char kind = lt + 1 < limit ? xml[lt + 1] : '\0';
        const bool closing = kind == '/';
        if (kind == '!' || kind == '?') {
            const std::string_view rest = xml.substr(lt, limit - lt);
            // The search starts after the opening characters so that they cannot serve as part of
            // the close: in "<!-->" the dashes belong to the opening, and a later "-->" is needed.
            auto skipTo = [&](std::string_view close, std::size_t from) {
                const std::size_t found = xml.find(close, lt + from);
                if (found == std::string_view::npos || found + close.size() > limit)
                    return false;
                pos = found + close.size();
                return true;
            };
            if (rest.starts_with("<!--")) {
                if (!skipTo("-->", 4))
                    return ScanResult::Broken;
            } else if (rest.starts_with("<![CDATA[")) {
                if (!skipTo("]]>", 9))
                    return ScanResult::Broken;
            } else if (kind == '?') {
                if (!skipTo("?>", 2))
                    return ScanResult::Broken;
            } else if (rest.find('[') < rest.find('>') || !skipTo(">", 2)) {
                // A document type declaration; an internal subset is not expected in these parts.
                return ScanResult::Broken;
            }
            continue;
        }
        std::size_t i = lt + (closing ? 2 : 1);
        const std::size_t nameBegin = i;
        while (i < limit && !IsNameEnd(xml[i]))
            ++i;
        if (i == nameBegin || i >= limit)
            return ScanResult::Broken;
        tag.name = xml.substr(nameBegin, i - nameBegin);
        // A '>' inside a quoted attribute value does not end the tag, as in <c r="a>b">; within
        // one kind of quote the other kind is plain text.
        char quote = 0;
        for (; i < limit; ++i) {
            const char c = xml[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (i >= limit)
            return ScanResult::Broken;
        tag.begin = lt;
        tag.end = i + 1;
        // For <row/> the character before '>' is a slash, so the tag is Empty. In <a b="/"> it is
        // the closing quote, so the tag is a Start.
        tag.kind = closing ? TagKind::End : (xml[i - 1] == '/' ? TagKind::Empty : TagKind::Start);
        pos = tag.end;
        return ScanResult::Found;
    }
}

// The span of the element whose start tag is tag, its end found by counting nested elements.
bool CompleteElement(std::string_view xml, const Tag& start, std::size_t limit, ElementSpan& element) {
    element.begin = start.begin;
    element.name = start.name;
    element.contentBegin = start.end;
    if (start.kind == TagKind::Empty) {
        element.contentEnd = element.end = start.end;
        return true;
    }
    std::size_t pos = start.end;
    // Depth counts open elements including this one: in <a><b/><b></b></a> it stays 1 at <b/>,
    // rises to 2, falls to 1, and reaches 0 at </a>. Names are compared only for that outermost
    // pair.
    int depth = 1;
    Tag tag;
    while (NextTag(xml, pos, limit, tag) == ScanResult::Found) {
        if (tag.kind == TagKind::Start)
            ++depth;
        else if (tag.kind == TagKind::End && --depth == 0) {
            if (tag.name != start.name)
                return false;
            element.contentEnd = tag.begin;
            element.end = tag.end;
            return true;
        }
    }
    // The end tag was not reached or the markup broke; contentEnd and end are not set, so the span
    // must not be used.
    return false;
}

} // namespace

bool FindDocumentElement(std::string_view xml, ElementSpan& element) {
    std::size_t pos = 0;
    Tag tag;
    if (NextTag(xml, pos, xml.size(), tag) != ScanResult::Found || tag.kind == TagKind::End)
        return false;
    return CompleteElement(xml, tag, xml.size(), element);
}

// Reads no further than the first tag. Unless that tag is empty, both ends are set to the end of
// the text, which lies past the element's real content.
bool FindDocumentStart(std::string_view xml, ElementSpan& element) {
    std::size_t pos = 0;
    Tag tag;
    if (NextTag(xml, pos, xml.size(), tag) != ScanResult::Found || tag.kind == TagKind::End)
        return false;
    element.begin = tag.begin;
    element.name = tag.name;
    element.contentBegin = tag.end;
    element.contentEnd = element.end = tag.kind == TagKind::Empty ? tag.end : xml.size();
    return true;
}

bool FindChildStart(std::string_view xml, const ElementSpan& parent, std::string_view localName,
                    ElementSpan& child) {
    std::size_t pos = parent.contentBegin;
    Tag tag;
    while (NextTag(xml, pos, parent.contentEnd, tag) == ScanResult::Found) {
        // Children are skipped whole, so an end tag met here is the parent's own. This is what
        // stops the search when the parent's end is only provisional.
        if (tag.kind == TagKind::End)
            return false;
        if (LocalName(tag.name) == localName) {
            child.begin = tag.begin;
            child.name = tag.name;
            child.contentBegin = tag.end;
            // The child's real end is not looked for; the parent's content end stands in as an
            // upper bound.
            child.contentEnd = child.end = tag.kind == TagKind::Empty ? tag.end : parent.contentEnd;
            return true;
        }
        // Skipping a sibling whole keeps a deeper element of the wanted name from matching. The
        // span is also used as scratch here, so after a false return it may describe a sibling.
        if (!CompleteElement(xml, tag, parent.contentEnd, child))
            return false;
        pos = child.end;
    }
    return false;
}

namespace {

// Hands the children of parent to visit in batches. With endUnknown, parent was found by its start tag alone
// and the first end tag among its children is its own, which fills its content end and end; otherwise an end
// tag there breaks the markup.
bool VisitChildren(std::string_view xml, ElementSpan& parent, bool endUnknown,
                   const std::function<void(pugi::xml_node)>& visit) {
    auto parseBatch = [&](std::size_t begin, std::size_t end) {
        if (begin >= end)
            return true;
        // XML holds no NUL, and pugixml would take one for the end of the batch, the children after it lost.
        if (std::memchr(xml.data() + begin, '\0', end - begin))
            return false;
        // The tree lives only until this batch is done, so visit must copy what it needs and not
        // keep the node.
        pugi::xml_document batch;
        // A batch is a run of siblings with no single root, hence parse_fragment. The whitespace
        // option keeps a lone space as in <t> </t> but drops indentation between elements.
        if (!batch.load_buffer(xml.data() + begin, end - begin,
                               pugi::parse_default | pugi::parse_fragment | pugi::parse_ws_pcdata_single))
            return false;
        for (pugi::xml_node child = batch.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element)
                visit(child);
        return true;
    };
    std::size_t pos = parent.contentBegin;
    std::size_t batchBegin = pos;
    Tag tag;
    ScanResult result;
    while ((result = NextTag(xml, pos, parent.contentEnd, tag)) == ScanResult::Found) {
        if (tag.kind == TagKind::End) {
            if (!endUnknown || tag.name != parent.name)
                return false;
            parent.contentEnd = tag.begin;
            parent.end = tag.end;
            return parseBatch(batchBegin, tag.begin);
        }
        ElementSpan child;
        if (!CompleteElement(xml, tag, parent.contentEnd, child))
            return false;
        pos = child.end;
        // Batches are cut only between whole children, so pugixml gets balanced markup. Were the
        // bound 100 bytes, children of 60 bytes would go in pairs, and one of 500 would still be
        // parsed whole. A later failure does not undo the visits already made.
        if (pos - batchBegin >= kXmlBatchBytes) {
            if (!parseBatch(batchBegin, pos))
                return false;
            batchBegin = pos;
        }
    }
    // The last children, too few to fill a batch, are visited here. With endUnknown, running out
    // of tags means the parent's end tag is absent, which is a failure.
    return result == ScanResult::NoMore && !endUnknown && parseBatch(batchBegin, pos);
}

} // namespace

bool ForEachChildElement(std::string_view xml, const ElementSpan& parent,
                         const std::function<void(pugi::xml_node)>& visit) {
    // VisitChildren takes a span it may change, so it gets a copy; with endUnknown false the end
    // is trusted as given, so it must already be exact.
    ElementSpan known = parent;
    return VisitChildren(xml, known, false, visit);
}

bool ForEachChildElementToEnd(std::string_view xml, ElementSpan& element,
                              const std::function<void(pugi::xml_node)>& visit) {
    // An empty element such as <a/> has no end tag, so VisitChildren would fail looking for one;
    // its span is already complete.
    const bool emptyElement = xml.substr(element.begin, element.contentBegin - element.begin).ends_with("/>");
    return emptyElement || VisitChildren(xml, element, true, visit);
}

} // namespace vlm::excel
