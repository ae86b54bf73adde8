// The name rules of the save-file choosers, kept apart from the dialogs that apply them.
#pragma once

#include <string>
#include <string_view>

namespace vlm {
// A text-file proposal: the proposal without < > : " / \ and |, with ".txt" appended when what is
// left is not empty and holds no ".".
std::string TextFileProposal(std::string_view proposal);

// A chosen name whose last part holds no "." gets the selected filter's extension: its pattern
// without the first character ("*.txt" gives ".txt"). A pattern list ("*.eml;*.msg") gives the
// extension of its first pattern; an extension that is still a wildcard ("*.*") is not added.
std::string WithFilterExtension(std::string_view chosen, std::string_view pattern);
} // namespace vlm
