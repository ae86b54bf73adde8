#include "framework/dbx/DbxHeader.h"

#include "framework/dbx/DbxException.h"
#include "framework/dbx/DbxStream.h"

DbxHeader::DbxHeader(std::istream& in) {
    if (!vlm::dbx::ReadAt(in, 0, data_.data(), data_.size()))
        throw DbxException("Error reading file");
}

DWORD DbxHeader::GetLong(DWORD offset) const {
    if (offset > kSize - 4)
        return 0;
    return vlm::dbx::LoadDword(data_.data() + offset);
}
