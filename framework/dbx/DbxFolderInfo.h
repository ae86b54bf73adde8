// DbxFolderInfo: a folder record of the folder list "Folders.dbx", with the meaning of its fields.
//
// Fields the folder list is read by: 0x00 folder index, 0x01 parent's index, 0x02 name, 0x03 file
// name, 0x06 flags, 0x09 subfolder index, 0x0A local folder value (3 for a local folder).
#pragma once

#include "framework/dbx/DbxIndexedInfo.h"

class DbxFolderInfo : public DbxIndexedInfo {
public:
    static constexpr unsigned kFolderIndex = 0x00;
    static constexpr unsigned kParentIndex = 0x01;
    static constexpr unsigned kFolderName = 0x02;
    static constexpr unsigned kFileName = 0x03;
    static constexpr unsigned kFlags = 0x06;
    static constexpr unsigned kSubfolderIndex = 0x09;
    static constexpr unsigned kLocalFolderValue = 0x0A;
    static constexpr DWORD kLocalFolder = 3;

    using DbxIndexedInfo::DbxIndexedInfo;

    // The field's description ("folder name (newsgroup name)") and kind: 1 a number (read with
    // GetValueAsLong), 4 a text (GetValue), 8 and 0 codes only reported. Throw "Wrong index" for
    // index 32 or above (after taking the low byte).
    const char* GetIndexText(unsigned index) const override;
    int GetIndexType(unsigned index) const override;
};
