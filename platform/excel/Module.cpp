// The in-process server of the spreadsheet stand-in: callers create it by its ProgID, "Excel.Application".
#include "platform/atl/ObjectMap.h"
#include "platform/atl/Registration.h"
#include "platform/atl/ServerEntryPoints.h"
#include "platform/excel/Objects.h"

namespace {

constexpr CLSID kApplicationClass = MakeGuid("6462BC89-D7EF-4155-A191-7C338CE086D5");
constexpr vlm::TypeLibrary kExcelTypeLibrary{MakeGuid("2E02FBC4-8524-4B6A-9C4B-4B6FF47C85D7"),
                                             "spreadsheet stand-in 1.0 Type Library"};

const vlm::ObjectMap excelObjects{
    vlm::ObjectEntryFor<vlm::excel::ExcelApplication>(kApplicationClass, "Excel.Application.1",
                                                      "Excel.Application", "Spreadsheet Application"),
};

} // namespace

VLM_SERVER_ENTRY_POINTS(kExcelTypeLibrary, true)
