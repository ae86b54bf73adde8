// The initialization string of a data source ("keyword=value" pairs joined by ";") and its reading
// as the ODBC provider's connection: Provider (absent, "MSDASQL" or "MSDASQL.1"), Extended
// Properties (the ODBC connection string itself), Data Source (an ODBC data source name), User ID,
// Password and Initial Catalog. Keywords are compared without regard to letter case; a value may be
// enclosed in double or single quotes, inside which that quote is written twice. Other keywords
// (Persist Security Info, Prompt, ...) change nothing here.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlm::oledb {
using InitProperties = std::vector<std::pair<std::string, std::string>>;

// false for an unterminated quote or a pair without "=".
bool ParseInitString(std::string_view text, InitProperties& properties);

// The value of keyword, or nullptr.
const std::string* FindInitProperty(const InitProperties& properties, std::string_view keyword);

// The ODBC connection string the properties describe; false with the reason when the provider is not
// the ODBC provider or nothing names a driver or data source.
bool OdbcConnectionString(const InitProperties& properties, std::string& connection, std::string& problem);
} // namespace vlm::oledb
