// Comparing texts without letter case, character by character: a text with a byte above 0x7F is read
// as UTF-8 (framework/text/Utf8.h) and its letters fold by Unicode's simple case folding, so "É"
// equals "é" and the Kelvin sign equals "k"; two texts of ASCII bytes alone compare as the "C"
// locale does. Every offset answered is a byte offset into the text given, never into a folded copy.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vlm {

// Unicode's simple case folding of c; an invalid byte's code point stays as it is.
char32_t FoldCase(char32_t c);

struct ByteSpan {
    std::size_t begin;
    std::size_t end;
};

bool FoldedEqual(std::string_view a, std::string_view b);
// The bytes of text that the whole of prefix folds equal to, from text's start; none when it does not.
std::optional<std::size_t> FoldedPrefix(std::string_view text, std::string_view prefix);
// Where the end of text that suffix folds equal to starts; none when it does not.
std::optional<std::size_t> FoldedSuffix(std::string_view text, std::string_view suffix);
// The first place in text that equals needle folded; an empty needle is found at 0.
std::optional<ByteSpan> FoldedFind(std::string_view text, std::string_view needle);
// text with every character folded, for keys that are compared bytewise; invalid bytes stay.
std::string FoldedText(std::string_view text);

} // namespace vlm

namespace vlm {
// With matchCase the bytes compare exactly; without it as the Folded functions above do.
bool TextEqual(std::string_view a, std::string_view b, bool matchCase);
std::optional<std::size_t> TextPrefix(std::string_view text, std::string_view prefix, bool matchCase);
std::optional<std::size_t> TextSuffix(std::string_view text, std::string_view suffix, bool matchCase);
std::optional<ByteSpan> TextFind(std::string_view text, std::string_view needle, bool matchCase);
} // namespace vlm
