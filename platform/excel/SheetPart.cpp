/*
 * Turns a worksheet's XML into cells and back, keeping the markup it does not interpret around the
 * rows. Parse scans the rows straight from the bytes into the cell store and the map of row
 * attributes, and keeps the text on both sides of them as the skeleton. Write parses that skeleton
 * again, brings its dimension up to date, serialises it with a marker where the rows belong and
 * puts newly written rows in the marker's place. Rows are written in one pass over the cells,
 * merged with the attribute map. Content that cannot be read stops Parse with a ComError naming
 * the part.
 */
#include "platform/excel/SheetPart.h"

#include "platform/com/ComError.h"
#include "platform/excel/Limits.h"
#include "platform/excel/XmlBatches.h"
#include "platform/excel/XmlText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

namespace vlm::excel {
namespace {

// Write replaces the A1 reference with the used area and fills the empty sheetData.
constexpr const char* kBlankSheet =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<dimension ref=\"A1\"/><sheetData/></worksheet>";

// Stands for the rows while the rest of the part is serialised (numbered until it occurs once only).
constexpr std::string_view kRowsMarker = "vlm-rows-here";

[[noreturn]] void Damaged(const std::string& partName, const std::string& what) {
    throw ComError(E_FAIL, std::string_view("The worksheet " + partName + " is damaged: " + what + "."));
}

// from_chars ignores the locale but accepts neither leading blanks nor a plus sign, so those are
// removed first. The whole text must then be one finite number: " 1.5 " passes, while "1.5x",
// "inf" and empty text fail. After a failure value must not be used.
bool ParseNumber(std::string_view text, double& value) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty() &&
           std::isfinite(value);
}

// Days from 1899-12-30 (the serial numbers' day 0 in the 1900 system) to a civil date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    year -= month <= 2;
    // Rounds down for negative years too, so that the year within the 400-year era stays in 0 to
    // 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the March year is 1969: era 4, year 369 of the era, day 306 of that year and
    // day 135080 of the era. 4 * 146097 + 135080 - 719468 is 0, so the serial is 25569.
    return era * 146097 + static_cast<int64_t>(doe) - 719468 + 25569;
}

// Reads a decimal whole number at text's front, after blanks, with an optional sign, as sscanf's "%d"
// does, into value; fails with no digits. *huge tells a number too large for value.
bool ReadDateField(std::string_view& text, int& value, bool& huge) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    // from_chars takes a minus sign but no plus. In "+-5" the plus is left in place, so the field
    // fails.
    if (text.size() > 1 && text.front() == '+' && text.substr(1, 1) != "-")
        text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The caller gets false for both failures and tells them apart by huge: set, the number was
    // too large; clear, there were no digits.
    if (result.ec == std::errc::result_out_of_range)
        huge = true;
    else if (result.ec != std::errc())
        return false;
    text.remove_prefix(static_cast<std::size_t>(result.ptr - text.data()));
    return !huge;
}

// Leaves text untouched on a mismatch, so it also serves to test for an optional character.
bool Skip(std::string_view& text, char expected) {
    if (text.empty() || text.front() != expected)
        return false;
    text.remove_prefix(1);
    return true;
}

// ReadCellElement stores a Date as a number, keeps NotDate as plain text and refuses the whole
// sheet for Damaged.
enum class IsoDate { Date, NotDate, Damaged };

// An ISO 8601 date or date and time ("2024-05-01", "2024-05-01T10:30:00") as a serial number. A field too
// large for a number, or a negative time of day, is no date a program writes: the cell is damaged, and
// never computed.
IsoDate ParseIsoDate(std::string_view text, double& serial) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    bool huge = false;
    // Each step moves text forward, so the order matters. The dash is skipped before the next
    // field is read; otherwise "-05" would be read as minus five.
    if (!ReadDateField(text, year, huge) || !Skip(text, '-') || !ReadDateField(text, month, huge) ||
        !Skip(text, '-') || !ReadDateField(text, day, huge))
        return huge ? IsoDate::Damaged : IsoDate::NotDate;
    double second = 0;
    // A "T" with no hour after it leaves the date alone, one with an hour needs the minute.
    if (Skip(text, 'T') && (ReadDateField(text, hour, huge) || huge)) {
        if (huge || !Skip(text, ':') || !ReadDateField(text, minute, huge))
            return huge ? IsoDate::Damaged : IsoDate::NotDate;
        // Seconds may be missing, and where no number follows the colon they stay 0. Text after
        // the last field, such as a "Z", is not looked at.
        if (Skip(text, ':')) {
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
                text.remove_prefix(1);
            const auto result = std::from_chars(text.data(), text.data() + text.size(), second);
            if (result.ec == std::errc::result_out_of_range ||
                (result.ec == std::errc() && !std::isfinite(second)))
                return IsoDate::Damaged;
        }
        if (hour < 0 || minute < 0 || second < 0)
            return IsoDate::Damaged;
    }
    // Out-of-range fields make the text no date, unlike the negative times above. Seconds up to
    // 60.999 pass, which leaves room for a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second >= 61)
        return IsoDate::NotDate;
    // "2024-05-01T10:30:00" gives day 45413 plus 37800 / 86400, which is 45413.4375.
    serial =
        static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) +
        (hour * 3600 + minute * 60 + second) / 86400.0;
    return IsoDate::Date;
}

// Joins the plain text and the text of the formatted runs, dropping the formatting; other children
// are passed over. Escapes are decoded once the pieces are joined. A missing element gives empty
// text.
std::string InlineText(pugi::xml_node is) {
    std::string text;
    for (pugi::xml_node child : is.children()) {
        const std::string_view name = LocalName(child.name());
        if (name == "t")
            text += child.text().get();
        else if (name == "r")
            text += Child(child, "t").text().get();
    }
    return DecodeEscapes(text);
}

// Compares whole names, prefix included, so a prefixed attribute with a known local name is still
// kept.
XmlAttributes OtherAttributes(pugi::xml_node node, std::initializer_list<std::string_view> known) {
    XmlAttributes others;
    for (pugi::xml_attribute attribute : node.attributes()) {
        bool isKnown = false;
        for (std::string_view name : known)
            isKnown = isKnown || attribute.name() == name;
        if (!isKnown)
            others.emplace_back(attribute.name(), attribute.value());
    }
    return others;
}

// Fills a cell whose row and column are already set. Where it returns early, the kind stays as the
// store created it; style, formula and kept attributes are set by then.
void ReadCellElement(pugi::xml_node c, Cell& cell, std::size_t sharedStringCount,
                     const std::string& partName) {
    // One pass over the attributes and one over the children: the style is the first "s" of any prefix, the
    // type the first "t", and attributes other than "r", "s" and "t" are kept as they are.
    pugi::xml_attribute style, typeAttribute;
    XmlAttributes others;
    for (pugi::xml_attribute attribute : c.attributes()) {
        const std::string_view name = attribute.name();
        if (!style && LocalName(name) == "s")
            style = attribute;
        if (name == "t") {
            if (!typeAttribute)
                typeAttribute = attribute;
        } else if (name != "r" && name != "s") {
            others.emplace_back(name, attribute.value());
        }
    }
    pugi::xml_node v, f, is;
    for (pugi::xml_node child = c.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const std::string_view name = LocalName(child.name());
        if (name == "v" && !v)
            v = child;
        else if (name == "f" && !f)
            f = child;
        else if (name == "is" && !is)
            is = child;
    }
    // A missing attribute reads as 0 or as empty text in pugixml, so a cell without a style has
    // style 0 and one without a type is treated as a number below.
    cell.style = style.as_uint();
    const std::string_view type = typeAttribute.value();
    const std::string_view value = v.text().get();
    if (f) {
        cell.extras = std::make_unique<CellExtras>();
        // A flag of its own, since a formula's text can be empty while its attributes carry the
        // meaning, as in a cell that only refers to a shared formula.
        cell.extras->hasFormula = true;
        cell.extras->formula = DecodeEscapes(f.text().get());
        for (pugi::xml_attribute attribute : f.attributes())
            cell.extras->formulaAttributes.emplace_back(attribute.name(), attribute.value());
    }
    if (!others.empty()) {
        // Extras are allocated only for cells with a formula or unknown attributes, so plain cells
        // do not pay for them.
        if (!cell.extras)
            cell.extras = std::make_unique<CellExtras>();
        cell.extras->cellAttributes = std::move(others);
    }
    // A formula whose result was never calculated (as other programs write it) holds no value, whether the
    // result would be inline text or a value.
    if (type == "inlineStr") {
        std::string text = InlineText(is);
        // Without a formula, empty inline text is a real value and the cell becomes an empty text.
        if (f && text.empty())
            return;
        cell.kind = CellKind::Text;
        cell.text = std::move(text);
        return;
    }
    if (!v || (f && value.empty()))
        return;
    if (type == "s") {
        double index = 0;
        if (!ParseNumber(value, index) || index != std::floor(index))
            Damaged(partName, "a cell's shared-string index \"" + std::string(value.substr(0, 40)) +
                                  "\" is no whole number");
        // Valid indexes run from 0 to sharedStringCount - 1, so with no shared strings each index
        // is refused. The index is kept in cell.number.
        if (index < 0 || index >= static_cast<double>(sharedStringCount))
            Damaged(partName, "a cell names a missing shared string");
        cell.kind = CellKind::SharedText;
        cell.number = index;
    } else if (type == "str") {
        cell.kind = CellKind::Text;
        cell.text = DecodeEscapes(value);
    } else if (type == "b") {
        cell.kind = CellKind::Boolean;
        cell.number = value == "1" || value == "true" ? 1 : 0;
    } else if (type == "e") {
        cell.kind = CellKind::Error;
        cell.text = DecodeEscapes(value);
    } else if (type == "d") {
        const IsoDate date = ParseIsoDate(value, cell.number);
        if (date == IsoDate::Damaged)
            Damaged(partName, "a date cell holds \"" + std::string(value.substr(0, 40)) + "\"");
        if (date == IsoDate::Date) {
            // From here the cell is an ordinary number, and a save writes its serial instead of
            // the ISO text.
            cell.kind = CellKind::Number;
        } else {
            cell.kind = CellKind::Text;
            cell.text = value;
        }
    } else if (type.empty() || type == "n") {
        if (!ParseNumber(value, cell.number))
            Damaged(partName, "a number cell holds \"" + std::string(value.substr(0, 40)) + "\"");
        cell.kind = CellKind::Number;
    } else {
        Damaged(partName, "a cell has the unknown type \"" + std::string(type.substr(0, 40)) + "\"");
    }
}

// pugixml resolved the entities when it read the values, so they have to be escaped again.
void AppendAttributes(std::string& out, const XmlAttributes& attributes) {
    for (const auto& [name, value] : attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        AppendEscapedAttribute(out, value);
        out += '"';
    }
}

// to_chars without a precision writes the shortest text that reads back as the same double, 0.1 as
// "0.1" for example. The longest such text has 24 characters, so the buffer suffices.
void AppendNumber(std::string& out, double number) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

void AppendInteger(std::string& out, uint64_t number) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

void AppendCellName(std::string& out, uint32_t row, uint32_t column) {
    char letters[8];
    char* first = letters + sizeof letters;
    // Letters are found from last to first, so they are written backwards from the buffer's end.
    // There is no zero digit, hence the - 1: column 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1,
    // "A", together "AB". A 32-bit column needs at most 7 letters.
    for (; column > 0; column = (column - 1) / 26)
        *--first = static_cast<char>('A' + (column - 1) % 26);
    out.append(first, letters + sizeof letters);
    AppendInteger(out, row);
}

// Leading or trailing blanks other programs drop unless the text element asks to keep them.
bool NeedsPreserve(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return !text.empty() && (blank(text.front()) || blank(text.back()));
}

// The row markup with the sheet's namespace prefix, made once per save.
struct RowTags {
    // A non-empty prefix comes with its colon. The row and cell openings stop inside the r
    // attribute, and the formula opening stops before its ">", so that the number or name and
    // further attributes can follow.
    explicit RowTags(const std::string& prefix)
        : rowOpen('<' + prefix + "row r=\""), rowClose("</" + prefix + "row>"),
          cellOpen('<' + prefix + "c r=\""), cellClose("</" + prefix + "c>"), formulaOpen('<' + prefix + 'f'),
          formulaClose("</" + prefix + "f>"), valueOpen('<' + prefix + "v>"),
          valueClose("</" + prefix + "v>"), textOpen('<' + prefix + "is><" + prefix + "t>"),
          preservedTextOpen('<' + prefix + "is><" + prefix + "t xml:space=\"preserve\">"),
          textClose("</" + prefix + "t></" + prefix + "is>") {}

    std::string rowOpen, rowClose, cellOpen, cellClose, formulaOpen, formulaClose, valueOpen, valueClose,
        textOpen, preservedTextOpen, textClose;
};

void AppendCell(std::string& out, const Cell& cell, const RowTags& tags) {
    out += tags.cellOpen;
    AppendCellName(out, cell.row, cell.column);
    out += '"';
    // Style 0 is left out, because a missing style is read back as 0.
    if (cell.style != 0) {
        out += " s=\"";
        AppendInteger(out, cell.style);
        out += '"';
    }
    switch (cell.kind) {
    case CellKind::SharedText:
        out += " t=\"s\"";
        break;
    case CellKind::Text:
        // A formula's text result goes into a value element as type "str", other text into an
        // inline string. The second switch must make the same choice, or type and content would
        // not match.
        out += cell.HasFormula() ? " t=\"str\"" : " t=\"inlineStr\"";
        break;
    case CellKind::Boolean:
        out += " t=\"b\"";
        break;
    case CellKind::Error:
        out += " t=\"e\"";
        break;
    default:
        break;
    }
    // ReadCellElement keeps the plain r, s and t out of these attributes, so they do not repeat
    // the ones written above.
    if (cell.extras)
        AppendAttributes(out, cell.extras->cellAttributes);
    out += '>';
    if (cell.HasFormula()) {
        out += tags.formulaOpen;
        AppendAttributes(out, cell.extras->formulaAttributes);
        out += '>';
        AppendEscapedText(out, cell.extras->formula);
        out += tags.formulaClose;
    }
    switch (cell.kind) {
    // A formula without a calculated result gets no value element, so it is read back as not
    // calculated.
    case CellKind::Empty:
        break;
    case CellKind::Number:
    case CellKind::Boolean:
        out += tags.valueOpen;
        AppendNumber(out, cell.number);
        out += tags.valueClose;
        break;
    case CellKind::SharedText:
        out += tags.valueOpen;
        // Written as an integer because the shortest form of a double can have an exponent: 100000
        // would come out as "1e+05".
        AppendInteger(out, static_cast<uint64_t>(cell.number));
        out += tags.valueClose;
        break;
    case CellKind::Error:
        out += tags.valueOpen;
        AppendEscapedText(out, cell.text);
        out += tags.valueClose;
        break;
    case CellKind::Text:
        if (cell.HasFormula()) {
            out += tags.valueOpen;
            AppendEscapedText(out, cell.text);
            out += tags.valueClose;
        } else {
            out += NeedsPreserve(cell.text) ? tags.preservedTextOpen : tags.textOpen;
            AppendEscapedText(out, cell.text);
            out += tags.textClose;
        }
        break;
    }
    out += tags.cellClose;
}

void AppendRowStart(std::string& out, uint32_t row, const XmlAttributes* attributes, const RowTags& tags) {
    out += tags.rowOpen;
    AppendInteger(out, row);
    out += '"';
    if (attributes)
        AppendAttributes(out, *attributes);
    out += '>';
}

} // namespace

SheetPart SheetPart::Parse(const std::string& bytes, const std::string& partName,
                           std::size_t sharedStringCount) {
    SheetPart part;
    const std::string_view xml(bytes);
    // XML has no NUL character, and pugixml would take one for the end of a batch of rows.
    if (xml.find('\0') != std::string_view::npos)
        Damaged(partName, "it holds a NUL byte");
    // These spans hold offsets into xml, so bytes has to stay unchanged until the skeleton is cut
    // out.
    ElementSpan root, sheetData;
    if (!FindDocumentStart(xml, root))
        Damaged(partName, "it is not well-formed XML");
    if (LocalName(root.name) != "worksheet")
        Damaged(partName, "it holds no worksheet");
    // A sheet without sheetData is accepted: it has no cells, and Write adds the element.
    const bool hasRows = FindChildStart(xml, root, "sheetData", sheetData);

    uint32_t rowNumber = 0;
    auto readRow = [&](pugi::xml_node row) {
        if (LocalName(row.name()) != "row")
            return;
        const pugi::xml_attribute r = row.attribute("r");
        // A row without a number follows the one before it: after row 5 comes 6. A number that
        // cannot be read becomes 0 and is refused on the next line.
        const uint32_t next = r ? r.as_uint() : rowNumber + 1;
        if (next == 0 || next > kMaxRows)
            Damaged(partName, "a row lies outside the sheet");
        rowNumber = next;
        // The number is written anew on saving. The spans are dropped, since they describe which
        // columns are filled and edits can make them wrong.
        XmlAttributes rowExtra = OtherAttributes(row, {"r", "spans"});
        if (!rowExtra.empty())
            part.rowAttributes_[rowNumber] = std::move(rowExtra);
        uint32_t columnNumber = 0;
        for (pugi::xml_node c : row.children()) {
            if (c.type() != pugi::node_element || LocalName(c.name()) != "c")
                continue;
            // A cell without a name takes the column after the one before it: after C4 comes D4. A
            // given name may jump ahead but must name the row it stands in.
            uint32_t cellRow = rowNumber, cellColumn = columnNumber + 1;
            if (const pugi::xml_attribute name = c.attribute("r"); name) {
                if (!ParseCellName(name.value(), cellRow, cellColumn) || cellRow != rowNumber)
                    Damaged(partName,
                            "a cell has the bad name \"" + std::string(name.value()).substr(0, 40) + "\"");
            }
            if (cellColumn > kMaxColumns)
                Damaged(partName, "a cell lies outside the sheet");
            columnNumber = cellColumn;
            ReadCellElement(c, part.cells_.Add(cellRow, cellColumn), sharedStringCount, partName);
        }
    };
    // One scan reads the rows and finds where they end.
    if (hasRows && !ForEachChildElementToEnd(xml, sheetData, readRow))
        Damaged(partName, "its rows are not well-formed XML");
    // Comes after the last Add, once the scan has delivered its rows.
    part.cells_.FinishAdding();
    // Everything but the rows, kept for the save; parsing it checks the markup around the rows, the end of
    // the worksheet element included.
    part.skeleton_ =
        hasRows ? bytes.substr(0, sheetData.contentBegin) + bytes.substr(sheetData.contentEnd) : bytes;
    // Checked before the parse below, which builds a tree of the whole skeleton.
    if (part.skeleton_.size() > kMaxWholePartBytes)
        Damaged(partName, "its markup around the rows is too large");
    // The tree is thrown away. It is built so that bad markup fails when the sheet is read, not
    // when Write parses the same text.
    pugi::xml_document skeleton;
    ParsePart(skeleton, part.skeleton_, partName);
    return part;
}

SheetPart SheetPart::Blank() {
    SheetPart part;
    part.skeleton_ = kBlankSheet;
    return part;
}

// Works on a fresh parse of the skeleton, so saving changes nothing in the part and can be
// repeated.
std::string SheetPart::Write() const {
    pugi::xml_document document;
    ParsePart(document, skeleton_, "worksheet");
    pugi::xml_node root = document.document_element();
    pugi::xml_node sheetData = Child(root, "sheetData");
    if (!sheetData)
        sheetData = root.append_child((PrefixOf(root) + "sheetData").c_str());
    pugi::xml_node dimension = Child(root, "dimension");
    if (dimension) {
        pugi::xml_attribute ref = dimension.attribute("ref");
        if (!ref)
            ref = dimension.append_attribute("ref");
        // The stored reference describes the cells as they were read, so it is computed again. A
        // sheet without a dimension element does not get one.
        ref.set_value(AreaName(cells_.UsedArea()).c_str());
    }
    // The comment marks where the rows go and keeps sheetData from being written as a self-closing
    // tag.
    pugi::xml_node placeholder = sheetData.append_child(pugi::node_comment);
    std::string text, marker;
    std::size_t at = std::string::npos;
    for (int n = 0; at == std::string::npos; ++n) {
        const std::string markerText = std::string(kRowsMarker) + std::to_string(n);
        placeholder.set_value(markerText.c_str());
        std::ostringstream stream;
        document.save(stream, "", pugi::format_raw, pugi::encoding_utf8);
        text = stream.str();
        marker = "<!--" + markerText + "-->";
        at = text.find(marker);
        // If the sheet already has a comment with the same text, the first and last matches differ
        // and the next number is tried. The text is finite, so some number is free.
        if (at != text.rfind(marker))
            at = std::string::npos;
    }

    std::string out(text, 0, at);
    // The prefix comes from sheetData itself, so that the rows match the element around them.
    const RowTags tags(PrefixOf(sheetData));
    auto attributesOf = [&](uint32_t row) -> const XmlAttributes* {
        auto found = rowAttributes_.find(row);
        return found == rowAttributes_.end() ? nullptr : &found->second;
    };
    // Walks the attribute map, which is sorted by row, alongside the cells. This needs
    // cells_.Cells() to give its rows in rising order; a row that came back later would be opened
    // twice.
    auto pendingRow = rowAttributes_.begin();
    // Rows that have attributes but no cells come out in their place (rows with cells were passed).
    auto flushBareRowsBefore = [&](uint32_t row) {
        // With attributes on rows 2, 5 and 9 and cells only in row 5, row 2 is written before row
        // 5 and row 9 after the last cell.
        for (; pendingRow != rowAttributes_.end() && pendingRow->first < row; ++pendingRow) {
            AppendRowStart(out, pendingRow->first, &pendingRow->second, tags);
            out += tags.rowClose;
        }
    };
    uint32_t openRow = 0;
    for (const Cell& cell : cells_.Cells()) {
        if (cell.row != openRow) {
            // The previous row has to be closed first, or the bare rows would end up inside it.
            if (openRow != 0)
                out += tags.rowClose;
            flushBareRowsBefore(cell.row);
            // This row's attributes are written by AppendRowStart below. Stepping over the entry
            // keeps it from coming out a second time as a bare row.
            if (pendingRow != rowAttributes_.end() && pendingRow->first == cell.row)
                ++pendingRow;
            openRow = cell.row;
            AppendRowStart(out, openRow, attributesOf(openRow), tags);
        }
        AppendCell(out, cell, tags);
    }
    if (openRow != 0)
        out += tags.rowClose;
    // Parse refuses rows above kMaxRows, so this limit lets through each row still waiting.
    flushBareRowsBefore(kMaxRows + 1);
    out.append(text, at + marker.size(), std::string::npos);
    return out;
}

} // namespace vlm::excel
