/*
 * Reads an initialization string into keyword and value pairs and writes those as an ODBC
 * connection string. ParseInitString splits the text and removes its quoting, keeping the order
 * and any repeated keywords. OdbcConnectionString then looks properties up with FindInitProperty,
 * checks the provider and quotes values anew by the ODBC rules, which use braces where the input
 * uses quotes. Nothing is kept between calls.
 */
#include "platform/oledb/InitString.h"

#include <cctype>

namespace vlm::oledb {
namespace {
// Answers a view into the same text, not a copy. The casts matter because isspace is undefined for
// negative char values.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

bool SameKeyword(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// An ODBC attribute value: braced when it holds a character that would end or open one.
std::string OdbcValue(const std::string& value) {
    // Blanks at either end also call for braces, since they could otherwise be trimmed from the
    // value.
    if (value.find_first_of(";{}=") == std::string::npos && Trimmed(value).size() == value.size())
        return value;
    std::string braced = "{";
    for (char c : value) {
        braced += c;
        // Only the closing brace is doubled, as only it could end the value early: a;b}c becomes
        // {a;b}}c}.
        if (c == '}')
            braced += '}';
    }
    return braced + "}";
}
} // namespace

bool ParseInitString(std::string_view text, InitProperties& properties) {
    properties.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t equals = text.find('=', i);
        const std::size_t semicolon = text.find(';', i);
        // No "=" before the next ";" or the end. Blank stretches, as in "a=1;;b=2" or after a last
        // ";", are skipped; other text makes the string unreadable.
        if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
            if (!Trimmed(text.substr(i, semicolon == std::string_view::npos ? text.npos : semicolon - i))
                     .empty())
                return false;
            if (semicolon == std::string_view::npos)
                break;
            i = semicolon + 1;
            continue;
        }
        std::string keyword(Trimmed(text.substr(i, equals - i)));
        i = equals + 1;
        while (i < text.size() && text[i] == ' ')
            ++i;
        std::string value;
        // Inside quotes ";" and outer blanks belong to the value, and a doubled quote stands for
        // one: 'it''s; ok' reads as it's; ok.
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
            const char quote = text[i++];
            for (;;) {
                if (i >= text.size())
                    return false;
                if (text[i] == quote) {
                    if (i + 1 < text.size() && text[i + 1] == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            // Only blanks may stand between the closing quote and the next ";".
            const std::size_t end = text.find(';', i);
            if (!Trimmed(text.substr(i, end == std::string_view::npos ? text.npos : end - i)).empty())
                return false;
            i = end == std::string_view::npos ? text.size() : end + 1;
        } else {
            // An unquoted value runs to the next ";", so a further "=" belongs to it:
            // "Password=a=b" gives a=b.
            const std::size_t end = text.find(';', i);
            value = std::string(Trimmed(text.substr(i, end == std::string_view::npos ? text.npos : end - i)));
            i = end == std::string_view::npos ? text.size() : end + 1;
        }
        properties.emplace_back(std::move(keyword), std::move(value));
    }
    return true;
}

// The pointer refers into properties and is valid only while that list is unchanged.
const std::string* FindInitProperty(const InitProperties& properties, std::string_view keyword) {
    const std::string* found = nullptr;
    for (const auto& [name, value] : properties)
        if (SameKeyword(name, keyword))
            found = &value; // the last one counts, as for repeated ODBC keywords
    return found;
}

bool OdbcConnectionString(const InitProperties& properties, std::string& connection, std::string& problem) {
    connection.clear();
    if (const std::string* provider = FindInitProperty(properties, "Provider");
        provider && !SameKeyword(*provider, "MSDASQL") && !SameKeyword(*provider, "MSDASQL.1")) {
        problem = "The provider \"" + *provider + "\" is not registered";
        return false;
    }
    // The extended properties come first and the mapped ones are appended: "Driver=X;Server=h"
    // with User ID joe becomes "Driver=X;Server=h;UID=joe". The separator is added only when the
    // text does not already end in one.
    if (const std::string* extended = FindInitProperty(properties, "Extended Properties"))
        connection = std::string(Trimmed(*extended));
    const std::pair<const char*, const char*> mapped[] = {
        {"Data Source", "DSN"}, {"User ID", "UID"}, {"Password", "PWD"}, {"Initial Catalog", "DATABASE"}};
    for (const auto& [keyword, attribute] : mapped) {
        const std::string* value = FindInitProperty(properties, keyword);
        if (!value || value->empty())
            continue;
        if (!connection.empty() && connection.back() != ';')
            connection += ';';
        connection += std::string(attribute) + "=" + OdbcValue(*value);
    }
    // Reached, for example, by "Provider=MSDASQL" alone.
    if (connection.empty()) {
        problem = "The initialization string names no ODBC driver or data source";
        return false;
    }
    return true;
}
} // namespace vlm::oledb
