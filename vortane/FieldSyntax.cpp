/*
 * Reads and writes the parameters of structured header fields. Reading moves one scanner forward
 * through the text and stores each pair in the parameter list; writing walks that list in order.
 * TakeQuoted undoes the backslash escapes that AppendFieldParameters puts in, so the two must
 * change together.
 */
#include "vortane/FieldSyntax.h"

namespace vlm {

void FieldScanner::SkipBlanks() {
    Take(IsBlankByte);
}

std::string FieldScanner::TakeQuoted() {
    std::string value;
    // Steps over the opening quote unchecked; the caller must have seen it with Peek.
    Next();
    for (char c; (c = Peek()) != '\0';) {
        Next();
        if (c == '"')
            break;
        // Quoted text a\"b\c reads as a"b\c.
        if (c == '\\' && (Peek() == '\\' || Peek() == '"')) {
            c = Peek();
            Next();
        }
        value += c;
    }
    return value;
}

void ReadFieldParameters(FieldScanner& scanner, CKVBMessageParameters& parameters) {
    for (;;) {
        // This also consumes the ";" that let the previous round go on.
        scanner.Take([](char c) { return IsBlankByte(c) || (ClassOf(c) & kRfc2045Special); });
        const std::string_view name = scanner.Take(IsTokenByte);
        scanner.SkipBlanks();
        if (name.empty() || scanner.Peek() != '=')
            return;
        scanner.Next();
        scanner.SkipBlanks();
        if (scanner.Peek() == '"') {
            parameters.KVBSetParamByName(name, scanner.TakeQuoted());
            scanner.SkipBlanks();
        } else {
            // From "name=my file (1).txt ; x=1" this takes up to the ";", and the loop below trims
            // the blank before it.
            std::string_view value = scanner.Take([](char c) { return c != ';'; });
            while (!value.empty() && IsBlankByte(value.back()))
                value.remove_suffix(1);
            parameters.KVBSetParamByName(name, value);
        }
        if (scanner.Peek() != ';')
            return;
    }
}

void AppendUnbroken(std::string& field, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') {
            field += text[i];
            continue;
        }
        field += ' ';
        // Swallows the rest of the run, so CR LF CR LF leaves one space.
        while (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n'))
            ++i;
    }
}

void AppendFieldParameters(std::string& field, const CKVBMessageParameters& parameters) {
    for (const auto& [name, value] : parameters.Pairs()) {
        field += ";\r\n\t";
        AppendUnbroken(field, name);
        field += "=\"";
        std::string escaped;
        for (char c : value) {
            if (c == '"' || c == '\\')
                escaped += '\\';
            escaped += c;
        }
        AppendUnbroken(field, escaped);
        field += '"';
    }
}

} // namespace vlm
