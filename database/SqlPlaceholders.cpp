#include "database/SqlPlaceholders.h"

#include <cctype>

namespace {
bool IsPlainNameOrNumber(const std::string& value) {
    std::size_t i = 0;
    if (value[0] == '-' || value[0] == '+')
        i = 1;
    bool digits = i < value.size(), point = false;
    for (std::size_t k = i; k < value.size() && digits; ++k) {
        if (value[k] == '.' && !point)
            point = true;
        else
            digits = std::isdigit(static_cast<unsigned char>(value[k])) != 0;
    }
    if (digits)
        return true;
    for (char c : value)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

std::string Doubled(const std::string& value, char quote) {
    std::string doubled;
    doubled.reserve(value.size() + value.size() / 9 + 1);
    for (char c : value) {
        doubled += c;
        if (c == quote)
            doubled += quote;
    }
    return doubled;
}
} // namespace

std::string KVBDoubledQuotes(const std::string& value) {
    return Doubled(value, '\'');
}

std::string KVBExpandSqlPlaceholders(const std::string& text, const KVBVariableMap& values,
                                     std::string& sql) {
    sql.clear();
    char quote = 0; // the quote of the literal the scan is in
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '<' && i + 1 < text.size() && text[i + 1] == '%') {
            const std::size_t end = text.find("%>", i + 2);
            if (end != std::string::npos) {
                std::string name = text.substr(i + 2, end - i - 2);
                std::erase(name, '%');
                const auto found = values.find(name);
                const std::string value = found == values.end() ? std::string() : found->second;
                if (!value.empty()) {
                    if (quote)
                        sql += Doubled(value, quote);
                    else if (IsPlainNameOrNumber(value))
                        sql += value;
                    else
                        return name;
                }
                i = end + 2;
                continue;
            }
        }
        if (quote && c == quote)
            quote = 0; // a doubled quote closes and opens again
        else if (!quote && (c == '\'' || c == '"'))
            quote = c;
        sql += c;
        ++i;
    }
    return std::string();
}
