// The syntax shared by structured fields (Content-Type, Content-Disposition): byte classes, tokens,
// quoted strings and "; name=value" parameters, read and written.
#pragma once

#include "vortane/MessageParameters.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vlm {

enum CharacterClass : uint8_t {
    kControl = 1,        // 0x00-0x1F and 0x7F
    kSpace = 2,          // space, TAB, CR, LF
    kRfc822Special = 4,  // ( ) < > @ , ; : \ . [ ] "
    kRfc2045Special = 8, // ( ) < > @ , ; : \ / [ ] ? = "
};

// One entry per byte value. Bytes from 0x80 up have no class: they are token bytes.
inline constexpr std::array<uint8_t, 256> kCharacterClasses = [] {
    std::array<uint8_t, 256> classes{};
    for (int c = 0; c < 0x20; ++c)
        classes[c] = kControl;
    classes[0x7F] = kControl;
    for (unsigned char c : std::string_view(" \t\r\n"))
        classes[c] |= kSpace;
    for (unsigned char c : std::string_view("()<>@,;:\\.[]\""))
        classes[c] |= kRfc822Special;
    for (unsigned char c : std::string_view("()<>@,;:\\/[]?=\""))
        classes[c] |= kRfc2045Special;
    return classes;
}();

constexpr uint8_t ClassOf(char c) {
    return kCharacterClasses[static_cast<unsigned char>(c)];
}
constexpr bool IsTokenByte(char c) {
    return (ClassOf(c) & (kControl | kSpace | kRfc2045Special)) == 0;
}
constexpr bool IsBlankByte(char c) {
    return (ClassOf(c) & (kControl | kSpace)) != 0;
}

// A cursor over a field's text that reads a zero byte at the end and stops at the first zero byte,
// as a reader of a terminated text does.
class FieldScanner {
public:
    explicit FieldScanner(std::string_view text) : text_(text) {}
    char Peek() const { return position_ < text_.size() ? text_[position_] : '\0'; }
    void Next() { ++position_; }
    void SkipBlanks();
    // The run of bytes for which accept holds (never a zero byte).
    template <class Accept> std::string_view Take(Accept accept) {
        const std::size_t start = position_;
        while (Peek() != '\0' && accept(Peek()))
            Next();
        return text_.substr(start, position_ - start);
    }
    // At an opening double quote: the quoted text, "\\" and "\"" read as the byte they escape and a
    // backslash before any other byte kept. An unclosed string runs to the end.
    std::string TakeQuoted();

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// Reads parameters until the text ends or stops fitting: before a name every blank and separator is
// skipped (";" among them); the name is a token; "=" must follow (blanks around it allowed), else
// reading ends; the value is a quoted string, else the bytes up to the next ";" without the blanks
// at either end (mailers write file names with blanks, "=" and parentheses unquoted); after a quoted
// string only ";" goes on. Each parameter replaces an earlier one of the same name.
void ReadFieldParameters(FieldScanner& scanner, CKVBMessageParameters& parameters);

// Appends text with every run of CR and LF bytes turned into one space, so no stored text can end
// the field's line or start a header of its own.
void AppendUnbroken(std::string& field, std::string_view text);

// Appends ";" CR LF TAB name "=" quoted value for each parameter in list order; inside the quotes
// '"' and '\' are escaped with a backslash, and names and values are unbroken as above.
void AppendFieldParameters(std::string& field, const CKVBMessageParameters& parameters);

} // namespace vlm
