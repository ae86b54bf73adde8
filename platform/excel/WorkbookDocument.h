// A workbook file as the stand-in holds it: the archive taken in when it was opened, the names and parts
// of its worksheets, its shared strings and date styles, and the worksheets read so far (each is read on
// first use). Saving rewrites only the worksheets that changed; every other part is copied unchanged.
// Text written into cells goes in as inline text, so the shared-strings part is never rewritten.
#pragma once

#include "platform/excel/DateStyles.h"
#include "platform/excel/Package.h"
#include "platform/excel/SheetPart.h"
#include "platform/excel/WorkbookFile.h"

#include <memory>
#include <string>
#include <vector>

namespace vlm::excel {

class WorkbookDocument {
public:
    // Throws ComError when the file cannot be read or is no workbook.
    static std::unique_ptr<WorkbookDocument> Load(const std::string& path);
    // A workbook from a file's bytes, tied to no file; throws ComError when they are no workbook.
    static std::unique_ptr<WorkbookDocument> Parse(std::string bytes);
    // A new workbook of one empty worksheet "Sheet1", not yet saved anywhere.
    static std::unique_ptr<WorkbookDocument> Blank();

    std::size_t SheetCount() const { return sheets_.size(); }
    const std::string& SheetName(std::size_t index) const { return sheets_[index].name; }
    // Read on first use; throws ComError when the part is damaged.
    SheetPart& Sheet(std::size_t index);
    void MarkChanged(std::size_t index) { sheets_[index].changed = true; }
    bool HasChanges() const;

    const std::string& SharedString(std::size_t index) const { return sharedStrings_[index]; }
    bool IsDateStyle(uint32_t style) const { return dateStyles_.IsDate(style); }
    // Serial numbers count from 1904-01-01 rather than 1899-12-30.
    bool Uses1904Dates() const { return date1904_; }

    // Writes the workbook to path (WorkbookFile::Replace); afterwards it holds what it wrote. When another
    // program saved the file since it was read or saved here, the rows added below its sheets follow the
    // other program's rows (AppendedRows.h); any other change fails the save and keeps that program's file.
    void SaveTo(const std::string& path);

private:
    struct SheetEntry {
        std::string name;
        std::string partName;
        std::unique_ptr<SheetPart> part;
        bool changed = false;
    };

    void ReadWorkbookPart();
    // Takes in the file another program saved, with this workbook's added rows below its rows; throws
    // ComError, changing nothing, when the changes here are more than added rows.
    void FollowChangesOnDisk(const std::string& path);

    std::unique_ptr<WorkbookFile> file_;
    std::unique_ptr<Package> package_;
    std::string workbookPart_;
    std::string stylesPart_;
    std::vector<SheetEntry> sheets_;
    std::vector<std::string> sharedStrings_;
    DateStyles dateStyles_;
    bool date1904_ = false;
};

} // namespace vlm::excel
