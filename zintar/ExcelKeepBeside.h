// Where a workbook's rows go when its save failed at a close no caller waits for (a cache letting its item
// go, the worker's stop): a new file beside the workbook, "NAME.unsaved-N.EXT", N the first number no file
// has, so nothing the run wrote is lost with the workbook that could not be saved.
#pragma once

#include "zintar/ExcelDriver.h"

#include <string>

// Saves the workbook as that file (it stays open under its new name). Answers the sentence that ends the
// failure's line: where the rows are kept, or why they could not be.
std::string KVBExcelKeepBeside(const CKVBExcelDriver& workbook);
