// Words in four languages, each as typed in lower case, as written in capitals and inside a sentence
// where the capitals stand between punctuation: the rows the word, case and dictionary tests share.
#pragma once

#include <string_view>

struct WordInLanguage {
    const char* language;
    std::string_view lower;
    std::string_view upper;
    std::string_view sentence; // holds upper once, with no letter on either side
};

inline constexpr WordInLanguage kWordsInFourLanguages[] = {
    {"German", "grüße", "GRÜẞE", "Viele «GRÜẞE», Anna"},
    {"French", "élan", "ÉLAN", "Un (ÉLAN) vital."},
    {"Greek", "σοφία", "ΣΟΦΊΑ", "Η ΣΟΦΊΑ, είπε."},
    {"Russian", "москва", "МОСКВА", "Город МОСКВА!"},
};
