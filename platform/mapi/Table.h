// IMAPITable over rows the provider has read: the contents, hierarchy, recipient, attachment and
// message-store tables. Columns start as every property of the first row; SetColumns chooses them.
// A column a row lacks comes back as PT_ERROR with MAPI_E_NOT_FOUND. SortTable takes one key
// (texts compared as bytes, numbers as numbers); restrictions, categories and notifications are not
// supported. failures holds the results set up for "SetColumns", "GetRowCount", "QueryRows",
// "SortTable" and "SeekRow" of this table.
#pragma once

#include "platform/mapi/PropertyFile.h"

#include <map>

namespace vlm::mapi {
HRESULT CreateTable(std::vector<PropList> rows, std::map<std::string, HRESULT> failures, IMAPITable** out);

// The failures of one table, from the "!Prefix.Name" lines of a section ("!ContentsTable.QueryRows").
std::map<std::string, HRESULT> TableFailures(const PropSection& section, const std::string& prefix);
} // namespace vlm::mapi
