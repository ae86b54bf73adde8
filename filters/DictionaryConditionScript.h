// The script text of the dictionary condition: the statement that calls its check on one message
// source, and the page's list of sources.
//
// | Source | list position | argument                              | call   |
// | 0      | 0 Subject          | message.Subject                  | Check  |
// | 1      | 1 Body             | message.BodyObject               | Check2 |
// | 10     | 2 Text Body        | message.TextBodyObject           | Check2 |
// | 11     | 3 HTML Body        | message.HTMLBodyObject           | Check2 |
// | 2      | 4 Sender Email     | message.SenderEmail              | Check  |
// | 3      | 5 Sender Name      | message.SenderName               | Check  |
// | 4      | 6 Recipient Email  | message.RecipientEmail           | Check  |
// | 5      | 7 Recipient Name   | message.RecipientName            | Check  |
// | 6      | 8 Header Field     | message.Header("<SourceName>")   | Check  |
// | 13     | 9 All Headers      | message.AllHeadersObject         | Check2 |
// | 12     | 10 Full Message    | message.FullMessageObject        | Check2 |
// | 7      | 11 Custom Variable | <SourceName>.value               | Check  |
//
// The header name goes in as an escaped string literal, so any stored name stays one argument. The
// variable name goes in bare and only when it is a script identifier (ScriptIdentifier.h): another
// name would break the rule's script or replace a standard object. A source without an argument
// (8, 9, 14 and above, or a variable name that is not an identifier) gets the call on undefined, which
// the check answers with no hit and no negation; a call without any argument would stop the rule's
// script with a wrong argument count.
#pragma once

#include "platform/com/Types.h"

#include <string>

// The sources in list order; the position of an unknown source is -1.
inline constexpr LONG kKVBDictionarySources[] = {0, 1, 10, 11, 2, 3, 4, 5, 6, 13, 12, 7};
inline constexpr const char* kKVBDictionarySourceNames[] = {
    "Subject",         "Body",           "Text Body",    "HTML Body",   "Sender Email", "Sender Name",
    "Recipient Email", "Recipient Name", "Header Field", "All Headers", "Full Message", "Custom Variable"};
inline constexpr int kKVBDictionarySourceCount = static_cast<int>(std::size(kKVBDictionarySources));

inline constexpr LONG kKVBSourceHeaderField = 6;
inline constexpr LONG kKVBSourceCustomVariable = 7;

// The list position of source, -1 for none.
int KVBDictionarySourcePosition(LONG source);
// The source at list position, or -1 outside the list.
LONG KVBDictionarySourceAt(int position);

// "var K_Retval = K.Check(arg);" or "var K_Retval = K.Check2(arg);" as the table says; without an
// argument "var K_Retval = K.Check(undefined);".
std::string KVBDictionaryConditionStatement(const std::string& scriptName, LONG source,
                                            const std::string& sourceName);
