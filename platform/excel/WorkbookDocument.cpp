/*
 * Reads a workbook package into a list of worksheets and writes it back, taking account of what
 * another program saved to the same file meanwhile. Load, Parse and Blank all end in
 * ReadWorkbookPart, which finds the parts through their relationships but leaves the cells
 * unparsed until Sheet asks for them. SaveTo renders the changed sheets into a new package; if the
 * file on disk has changed, FollowChangesOnDisk first carries this document's changes over to a
 * fresh reading. package_ holds the bytes last read or written and serves as the base for that
 * step.
 */
#include "platform/excel/WorkbookDocument.h"

#include "platform/com/ComError.h"
#include "platform/excel/AppendedRows.h"
#include "platform/excel/Limits.h"
#include "platform/excel/XmlBatches.h"
#include "platform/excel/XmlText.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

namespace vlm::excel {
namespace {

// A program that writes a workbook in place leaves it unreadable until it is done: a file that cannot be
// read is read again once it changes, for this long at most. Writing even a large workbook takes less; a
// file still changing after it is not settling.
constexpr auto kUnsettledFileWait = std::chrono::seconds(2);
// How long a file that cannot be read is watched for a change: a writer pauses less between its writes,
// and a file damaged for good costs no more than this.
constexpr auto kUnsettledFileQuiet = std::chrono::milliseconds(100);
constexpr auto kUnsettledFilePoll = std::chrono::milliseconds(10);

// Whether file changes before the quiet time or the deadline is over.
bool ChangesSoon(const WorkbookFile& file, std::chrono::steady_clock::time_point deadline) {
    // The shorter wait wins: with 50 ms left before the deadline the file is watched for 50 ms,
    // not 100. Once the deadline has passed the loop does not run and the answer is false.
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + kUnsettledFileQuiet);
    while (std::chrono::steady_clock::now() < until) {
        if (file.ChangedOnDisk())
            return true;
        std::this_thread::sleep_for(kUnsettledFilePoll);
    }
    return false;
}

// Saves that find another program saved the file meanwhile, each following its rows: one that saves more
// often than this workbook can be read again gets its failure.
constexpr int kMaxSaveAttempts = 3;

std::string RefusedSaveText(const std::string& path) {
    return "Cannot save " + path +
           ": another program changed the file since it was read; its changes are kept.";
}

// Relationship types are matched by their last segment, because the transitional and strict forms
// of the format use different URIs with the same ending. The leading slash makes the whole segment
// count, not just the end of a longer word.
constexpr std::string_view kOfficeDocumentType = "/officeDocument";
constexpr std::string_view kWorksheetType = "/worksheet";
constexpr std::string_view kSharedStringsType = "/sharedStrings";
constexpr std::string_view kStylesType = "/styles";

[[noreturn]] void NotAWorkbook(const std::string& why) {
    throw ComError(E_FAIL, std::string_view("The file is not a workbook: " + why + "."));
}

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Keeps the trailing slash, so that a file name can be appended directly: "xl/workbook.xml" gives
// "xl/", and a name without a slash gives an empty folder.
std::string FolderOf(const std::string& partName) {
    const std::size_t slash = partName.rfind('/');
    return slash == std::string::npos ? std::string() : partName.substr(0, slash + 1);
}

// A relationship's target as a part name: relative to the source part's folder, or absolute from "/".
std::string ResolveTarget(const std::string& sourceFolder, std::string_view target) {
    std::string path = !target.empty() && target.front() == '/' ? std::string(target.substr(1))
                                                                : sourceFolder + std::string(target);
    std::vector<std::string> segments;
    std::size_t start = 0;
    // From the folder "xl/", the target "../docProps/./a.xml" makes the path
    // "xl/../docProps/./a.xml": "xl" is pushed and popped again, "." is skipped, and
    // "docProps/a.xml" remains. A ".." with nothing left to pop is dropped, so a result never
    // climbs above the package root.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string resolved;
    for (const std::string& segment : segments)
        resolved += (resolved.empty() ? "" : "/") + segment;
    return resolved;
}

struct Relationship {
    std::string type;
    std::string target;
};

// The relationships part of a part, by id; none when it has no such part.
std::map<std::string, Relationship> ReadRelationships(const Package& package, const std::string& partName) {
    // "xl/workbook.xml" has its relationships in "xl/_rels/workbook.xml.rels". An empty part name
    // stands for the package itself and gives "_rels/.rels".
    const std::string folder = FolderOf(partName);
    const std::string file = partName.substr(folder.size());
    const std::string relsName = folder + "_rels/" + file + ".rels";
    std::map<std::string, Relationship> relationships;
    if (package.Find(relsName).empty())
        return relationships;
    pugi::xml_document document;
    ParsePart(document, package.Read(relsName, kMaxWholePartBytes), relsName);
    // External targets lie outside the package and are left out, so every target in the map is a
    // part name. If an id occurs twice, the later entry wins.
    for (pugi::xml_node node : document.document_element().children()) {
        if (LocalName(node.name()) != "Relationship" ||
            std::string_view(node.attribute("TargetMode").value()) == "External")
            continue;
        relationships[node.attribute("Id").value()] = {
            node.attribute("Type").value(), ResolveTarget(folder, node.attribute("Target").value())};
    }
    return relationships;
}

// Cells refer to a shared string by its position, so the order of the items must be kept and each
// si must add exactly one string, even an empty one.
std::vector<std::string> ReadSharedStrings(const std::string& bytes, const std::string& partName) {
    std::vector<std::string> strings;
    ElementSpan root;
    auto readItem = [&](pugi::xml_node si) {
        if (LocalName(si.name()) != "si")
            return;
        std::string text;
        // Plain text sits in t, formatted text in several r runs with a t each: runs "ab" and "c"
        // give "abc". Other children, such as phonetic hints, are not part of the cell's text and
        // are passed over.
        for (pugi::xml_node child : si.children()) {
            const std::string_view name = LocalName(child.name());
            if (name == "t")
                text += child.text().get();
            else if (name == "r")
                text += Child(child, "t").text().get();
        }
        strings.push_back(DecodeEscapes(text));
    };
    if (!FindDocumentElement(bytes, root) || !ForEachChildElement(bytes, root, readItem))
        throw ComError(E_FAIL, std::string_view("The workbook part " + partName + " is damaged."));
    return strings;
}

// The parts of a new workbook, put together in Blank. A part's name has to agree in three places:
// here with a leading slash, in the relationship that points to it, and in Blank's list.
constexpr const char* kBlankContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";
constexpr const char* kBlankRootRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
// The r:id of the sheet must equal the Id of the worksheet relationship below; ReadWorkbookPart
// finds the sheet's part through it.
constexpr const char* kBlankWorkbook =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
constexpr const char* kBlankWorkbookRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";
// A cell without a style number uses the first entry of cellXfs, so that one must exist. Excel
// reserves the first two fills for "none" and "gray125".
constexpr const char* kBlankStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

// The workbook part asking every program that opens it to recalculate: a changed cell leaves the cached
// results of the formulas that read it stale. Empty when it asks already.
std::string WithFullCalculationOnLoad(const std::string& bytes, const std::string& partName) {
    pugi::xml_document workbook;
    ParsePart(workbook, bytes, partName);
    pugi::xml_node root = workbook.document_element();
    pugi::xml_node calculation = Child(root, "calcPr");
    if (!calculation) {
        // calcPr follows these in the workbook's sequence and precedes everything else.
        static constexpr std::string_view kBefore[] = {
            "fileVersion", "fileSharing",    "workbookPr",         "workbookProtection", "bookViews",
            "sheets",      "functionGroups", "externalReferences", "definedNames"};
        // Ends as the last child that has one of these names, since later matches overwrite
        // earlier ones. If there is none, calcPr becomes the first child.
        pugi::xml_node after;
        for (pugi::xml_node child : root.children())
            for (std::string_view name : kBefore)
                if (child.type() == pugi::node_element && LocalName(child.name()) == name)
                    after = child;
        // The new element takes the root's prefix, because without it the element would fall
        // outside the spreadsheet namespace in a workbook that writes its elements with a prefix.
        const std::string name = PrefixOf(root) + "calcPr";
        calculation = after ? root.insert_child_after(name.c_str(), after) : root.prepend_child(name.c_str());
    }
    // A missing attribute reads as an empty value, so it passes the test below and is then
    // appended; one that is present with another value, such as "0", is overwritten.
    pugi::xml_attribute full = Attribute(calculation, "fullCalcOnLoad");
    const std::string_view value = full.value();
    if (value == "1" || value == "true")
        return {};
    if (!full)
        full = calculation.append_attribute("fullCalcOnLoad");
    full.set_value("1");
    std::ostringstream stream;
    workbook.save(stream, "", pugi::format_raw, pugi::encoding_utf8);
    return stream.str();
}

} // namespace

std::unique_ptr<WorkbookDocument> WorkbookDocument::Load(const std::string& path) {
    // One deadline covers all rounds, so a file that keeps changing cannot hold the caller in the
    // loop without end. Each round starts with a new document, and nothing half read from the
    // round before survives.
    const auto deadline = std::chrono::steady_clock::now() + kUnsettledFileWait;
    for (;;) {
        auto document = std::make_unique<WorkbookDocument>();
        std::string bytes;
        // Outside the try: a failure to open the file is reported at once, and only content that
        // cannot be read is worth waiting for.
        document->file_ = WorkbookFile::Open(path, bytes);
        try {
            document->package_ = std::make_unique<Package>(std::move(bytes));
            document->ReadWorkbookPart();
            return document;
        } catch (const ComError&) {
            if (!ChangesSoon(*document->file_, deadline))
                throw;
        }
    }
}

std::unique_ptr<WorkbookDocument> WorkbookDocument::Parse(std::string bytes) {
    auto document = std::make_unique<WorkbookDocument>();
    document->package_ = std::make_unique<Package>(std::move(bytes));
    document->ReadWorkbookPart();
    return document;
}

std::unique_ptr<WorkbookDocument> WorkbookDocument::Blank() {
    auto document = std::make_unique<WorkbookDocument>();
    // Built as a package and read back like any other, so a new workbook gets its state from the
    // same code as a loaded one. It has no file_ until SaveTo creates one.
    document->package_ = std::make_unique<Package>(BuildPackage({
        {"[Content_Types].xml", kBlankContentTypes},
        {"_rels/.rels", kBlankRootRelationships},
        {"xl/workbook.xml", kBlankWorkbook},
        {"xl/_rels/workbook.xml.rels", kBlankWorkbookRelationships},
        {"xl/styles.xml", kBlankStyles},
        {"xl/worksheets/sheet1.xml", SheetPart::Blank().Write()},
    }));
    document->ReadWorkbookPart();
    return document;
}

// Expects package_ to be set and the other members to be fresh, since sheets are appended to
// sheets_. Throws ComError when the package has no usable workbook, which is what makes Load try
// again.
void WorkbookDocument::ReadWorkbookPart() {
    const Package& package = *package_;
    for (const auto& [id, relationship] : ReadRelationships(package, ""))
        if (EndsWith(relationship.type, kOfficeDocumentType))
            workbookPart_ = relationship.target;
    if (workbookPart_.empty() || package.Find(workbookPart_).empty())
        NotAWorkbook("it has no workbook part");
    // From here on the name is the one Find gave, which is also the key under which SaveTo
    // replaces the part.
    workbookPart_ = package.Find(workbookPart_);

    pugi::xml_document workbook;
    ParsePart(workbook, package.Read(workbookPart_, kMaxWholePartBytes), workbookPart_);
    const pugi::xml_node root = workbook.document_element();
    if (LocalName(root.name()) != "workbook")
        NotAWorkbook("its main part is no workbook");
    // A missing workbookPr or attribute reads as empty text and leaves the 1904 date system off.
    const std::string date1904 = Attribute(Child(root, "workbookPr"), "date1904").value();
    date1904_ = date1904 == "1" || date1904 == "true";

    const auto relationships = ReadRelationships(package, workbookPart_);
    for (pugi::xml_node sheet : Child(root, "sheets").children()) {
        if (LocalName(sheet.name()) != "sheet")
            continue;
        // This is the relationship id, written r:id in the blank workbook above, not the sheetId
        // attribute, which plays no part in finding the cells.
        auto found = relationships.find(Attribute(sheet, "id").value());
        // Chart sheets and dialog sheets hold no cells.
        if (found == relationships.end() || !EndsWith(found->second.type, kWorksheetType))
            continue;
        const std::string partName = package.Find(found->second.target);
        if (partName.empty())
            NotAWorkbook("the worksheet part " + found->second.target + " is missing");
        if (sheets_.size() >= kMaxSheets)
            NotAWorkbook("it has too many worksheets");
        sheets_.push_back({sheet.attribute("name").value(), partName, nullptr, false});
    }
    if (sheets_.empty())
        NotAWorkbook("it has no worksheet");
    // The strings are read here, before any sheet, because Sheet passes their count to the parser.
    // Both parts are optional: a workbook without them keeps an empty list and the default date
    // styles.
    for (const auto& [id, relationship] : relationships) {
        if (EndsWith(relationship.type, kSharedStringsType) && !package.Find(relationship.target).empty())
            sharedStrings_ = ReadSharedStrings(package.Read(relationship.target), relationship.target);
        else if (EndsWith(relationship.type, kStylesType) && !package.Find(relationship.target).empty()) {
            stylesPart_ = package.Find(relationship.target);
            dateStyles_ = DateStyles::FromStylesPart(package.Read(stylesPart_, kMaxWholePartBytes));
        }
    }
}

// Parses the sheet on first use and keeps it, so later calls return the same part with its edits.
// The index is not checked and must be below the number of sheets.
SheetPart& WorkbookDocument::Sheet(std::size_t index) {
    SheetEntry& entry = sheets_[index];
    if (!entry.part)
        entry.part = std::make_unique<SheetPart>(
            SheetPart::Parse(package_->Read(entry.partName), entry.partName, sharedStrings_.size()));
    return *entry.part;
}

bool WorkbookDocument::HasChanges() const {
    for (const SheetEntry& entry : sheets_)
        if (entry.changed)
            return true;
    return false;
}

// Replaces this document with a fresh reading of the file that also carries the changes made here.
// Until the final move only the lock has been given up, so a refusal leaves the sheets and their
// changes in place. After the move, references obtained from Sheet before are no longer valid.
void WorkbookDocument::FollowChangesOnDisk(const std::string& path) {
    const std::string refused = RefusedSaveText(path);
    // The lock was taken on the file this process read; the other program's file may be that same file.
    file_->Unlock();
    std::unique_ptr<WorkbookDocument> theirs;
    try {
        theirs = Load(path);
    } catch (const ComError& error) {
        throw ComError(E_FAIL, std::string_view(refused + " It cannot be read again: " + error.what()));
    }
    // Sheets are paired by position, so a sheet that was added, removed, renamed or moved makes
    // the save fail rather than put rows into the wrong sheet.
    const auto& theirSheets = theirs->sheets_;
    if (theirSheets.size() != sheets_.size())
        throw ComError(E_FAIL, std::string_view(refused));
    // Cells hold style numbers that index the styles part, so the numbers mean the same in both
    // files only if that part is equal byte for byte. Two workbooks without styles also count as
    // equal.
    const bool sameStyles = stylesPart_.empty()
                                ? theirs->stylesPart_.empty()
                                : theirs->stylesPart_ == stylesPart_ &&
                                      package_->Read(stylesPart_, kMaxWholePartBytes) ==
                                          theirs->package_->Read(stylesPart_, kMaxWholePartBytes);
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
        if (theirSheets[i].name != sheets_[i].name)
            throw ComError(E_FAIL, std::string_view(refused));
        // A sheet not changed here is taken as the other program left it.
        if (!sheets_[i].changed || !sheets_[i].part)
            continue;
        // Three states are compared: the sheet as last read or written, as edited here, and as it
        // is on disk now. The first is parsed again from package_, because the part in memory
        // already contains the edits.
        const SheetPart base =
            SheetPart::Parse(package_->Read(sheets_[i].partName), sheets_[i].partName, sharedStrings_.size());
        if (!FollowWithAppendedRows(base.Cells(), sheets_[i].part->Cells(), theirs->Sheet(i).Cells(),
                                    sharedStrings_, sameStyles))
            throw ComError(E_FAIL, std::string_view(refused));
        // Without this mark SaveTo would skip the sheet, and the changes just carried over would
        // not reach the file.
        theirs->MarkChanged(i);
    }
    *this = std::move(*theirs);
}

// Each round follows the disk, renders, and tries to replace the file. A false result from Replace
// starts the next round, which must render again because the sheets may by then come from a fresh
// reading.
void WorkbookDocument::SaveTo(const std::string& path) {
    for (int attempt = 1;; ++attempt) {
        // Only a save to the file this document came from follows its changes. A save to another
        // path, or of a workbook without a file, goes straight to writing.
        if (file_ && file_->Path() == path && file_->ChangedOnDisk())
            FollowChangesOnDisk(path);
        // Parts not listed here are left to Rebuild as package_ has them. Shared strings are never
        // among the replaced ones, so the positions that cells refer to stay valid.
        std::map<std::string, std::string> replaced;
        for (SheetEntry& entry : sheets_)
            if (entry.changed && entry.part)
                replaced[entry.partName] = entry.part->Write();
        // Recalculation is asked for only when a sheet is rewritten; an empty answer means that
        // the workbook part already asks and can stay as it is.
        if (!replaced.empty())
            if (std::string workbook = WithFullCalculationOnLoad(
                    package_->Read(workbookPart_, kMaxWholePartBytes), workbookPart_);
                !workbook.empty())
                replaced[workbookPart_] = std::move(workbook);
        std::string bytes = package_->Rebuild(replaced);
        if (!file_ || file_->Path() != path)
            file_ = std::make_unique<WorkbookFile>(path);
        if (file_->Replace(bytes)) {
            // The written bytes become the new base, so a later FollowChangesOnDisk measures edits
            // from this save and not from the first load.
            package_ = std::make_unique<Package>(std::move(bytes));
            break;
        }
        // With a limit of 3, the third refusal ends the loop: the first try and two repeats.
        if (attempt == kMaxSaveAttempts)
            throw ComError(E_FAIL, std::string_view(RefusedSaveText(path)));
    }
    // Reached only after a successful replace. When a save throws, the marks stay and the next
    // save writes the same sheets again.
    for (SheetEntry& entry : sheets_)
        entry.changed = false;
}

} // namespace vlm::excel
