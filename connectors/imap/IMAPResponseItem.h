// IMAPResponseItem: one response line of an IMAP server, or one item inside a line (a FETCH
// attribute, a LIST member, a member of a parenthesised list), as IMAPConnector parses them.
//
// On a line: tag ("*", "+" or a command tag), keyword ("OK", "EXISTS", "FETCH", "LIST", ...),
// number (the count or message number in front of the keyword, -1 when none), text (the rest of
// a line that is neither FETCH nor LIST; the text after "+" on a continuation line) and children
// (the FETCH attributes, or the three LIST members: flags, delimiter, name).
// On an item: keyword (a FETCH attribute's name: "UID", "FLAGS", "BODY"), section (a BODY
// section as received, "[HEADER]", with "<0>" behind it when a partial range came), value (the
// text of an atom or quoted string, escapes removed), nil (1 for the atom NIL, whose value stays
// "NIL"), number (an atom that starts with a digit: its decimal value, the text kept in value;
// a literal: its byte count), data (a literal's bytes), children (a parenthesised list).
//
// Numbers are read modulo 2^32, so a UID up to 4294967295 arrives whole: read it back as ULONG.
#pragma once

#include "framework/interfaces/DataObjectInterface.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct IMAPResponseItem {
    ComPtr<IKVBDataObject> data;
    LONG nil = 0;
    std::string text;
    std::string keyword;
    std::string tag;
    std::string value;
    std::string section;
    LONG number = -1;
    IMAPResponseItem* parent = nullptr;
    std::vector<std::unique_ptr<IMAPResponseItem>> children;

    // A new last child whose parent is this item.
    IMAPResponseItem& AddChild();
    // The first child whose keyword equals name without regard to case (ASCII); null when none.
    IMAPResponseItem* FindChild(std::string_view name) const;
    // Hands the literal's data object to the caller; the item no longer holds it.
    ComPtr<IKVBDataObject> TakeData() { return std::move(data); }
    bool IsNil() const { return nil != 0; }
};
