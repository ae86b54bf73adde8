// The SMTP Sender's settings with their placeholders filled from script variables: a name without a
// variable, or a variable holding neither text nor a number, gives nothing. Each name's value is read once
// per text.
#pragma once

#include "framework/variables/BoundedExpansion.h"

#include <cstddef>
#include <string>
#include <string_view>

// A filled text above this is refused: the message is built from it and held several times over
// (data objects, the assembled message, the DATA text), and 8 MB is past what a rule composes.
inline constexpr std::size_t kKVBMaxSenderText = 8u << 20;

// Fills text into out. False, with out cut at the limit, when the result would pass limit bytes.
bool KVBExpandSenderText(std::string_view text, const KVBVariableTree& variables, KVBValueLines lines,
                         std::string& out, std::size_t limit = kKVBMaxSenderText);

// "The <name> text would be longer than <kKVBMaxSenderText> bytes": why the setting name was not filled.
std::string KVBSenderTextTooLongText(const char* name);

// The setting name's stored text filled; throws the simple error KVBSenderTextTooLongText(name) when it
// would pass kKVBMaxSenderText.
std::string KVBFilledSenderText(std::string_view stored, const KVBVariableTree& variables, const char* name,
                                KVBValueLines lines = KVBValueLines::Keep);

// As KVBFilledSenderText for a recipient setting (To, CC, BCC), its values filled as RecipientFill.h says.
std::string KVBFilledRecipientText(std::string_view stored, const KVBVariableTree& variables,
                                   const char* name);

// Every CR and LF of text becomes a blank: a value that stands in one line must not add lines.
void KVBFlattenLineBreaks(std::string& text);
