#include "framework/DbxHeader.h"

#include "framework/DbxException.h"
#include "framework/DbxStream.h"

DbxHeader::DbxHeader(std::istream& in) {
    if (!vlm::dbx::ReadAt(in, 0, data_.data(), data_.size()))
        throw DbxException("Error reading file");
}

DWORD DbxHeader::GetLong(DWORD offset) const {
    if (offset > kSize - 4)
        return 0;
    return vlm::dbx::LoadDword(data_.data() + offset);
}
