// KVBPropertyMapEntry: how a configuration page binds its members to the descriptor's custom
// properties, and the load and save that the page base runs over such a table when the sheet adds
// the page and when OK closes it.
//
// A table is one array per page class, filled with the members of the page it is read for; it ends
// with an entry whose member is null. Entries with skip set, or of another type than VT_I4, VT_BSTR
// and VT_BOOL, are ignored. Members: LONG for VT_I4, std::string (ANSI text) for VT_BSTR, BOOL for
// VT_BOOL. Booleans are kept as VT_I4 numbers among the custom properties, never as VT_BOOL.
#pragma once

#include "framework/layers/ComponentInterface.h"

struct KVBPropertyMapEntry {
    char name[32]; // the custom property's name, at most 31 characters
    LONG type;
    LONG skip;
    void* member;
};

// Reads each entry's custom property by name into its member. What the descriptor lacks (or holds
// as another type) loads as 0, the empty text or FALSE: the defaults live in the descriptor. A
// VT_BOOL member takes the low 8 bits of the stored number (256 loads as FALSE). Nothing without a
// table, a descriptor or its property array.
void KVBLoadPropertyMap(const KVBPropertyMapEntry* map, IKVBComponent* descriptor);
// Writes each entry's member as a custom property by name (VT_BOOL members as their whole 32-bit
// value in VT_I4), creating the properties that are missing.
void KVBSavePropertyMap(const KVBPropertyMapEntry* map, IKVBComponent* descriptor);
