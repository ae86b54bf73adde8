#include "framework/dbx/DbxFolderInfo.h"

#include "framework/dbx/DbxFieldTable.h"

namespace {
constexpr DbxFieldTable kFields = {
    {"folder index", 1},
    {"index of the parent folder", 1},
    {"folder name (newsgroup name)", 4},
    {"dbx file name", 4},
    {"id 04", 1},
    {"registry key of the account", 4},
    {"flags", 1},
    {"messages in the folder", 1},
    {"unread messages in the folder", 1},
    {"index for subfolders of 'local folders'", 1},
    {"local folder value", 1},
    {"id 0b", 0},
    {"id 0c", 0},
    {"max message index on server", 1},
    {"min message index on server", 1},
    {"id 0f", 1},
    {"max message index local", 1},
    {"min message index local", 1},
    {"messages to download", 1},
    {"id 13", 8},
    {"id 14", 0},
    {"id 15", 8},
    {"id 16", 0},
    {"id 17", 0},
    {"id 18", 0},
    {"id 19", 0},
    {"id 1a", 1},
    {"id 1b", 0},
    {"watched messages", 1},
    {"id 1d", 0},
    {"id 1e", 0},
    {"id 1f", 0},
};
} // namespace

const char* DbxFolderInfo::GetIndexText(unsigned index) const {
    return DescribeDbxField(kFields, index).text;
}

int DbxFolderInfo::GetIndexType(unsigned index) const {
    return DescribeDbxField(kFields, index).kind;
}
