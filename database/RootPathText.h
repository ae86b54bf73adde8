// The installation path in a connection string a page shows: "<%VLMROOT%>" is shown as the registry
// value "Path" of the product key and put back on store. With no path both leave the text as it is,
// so the placeholder survives a page that cannot expand it.
#pragma once

#include <string>

std::string KVBShownRootPath(const std::string& stored);
std::string KVBStoredRootPath(const std::string& shown);
