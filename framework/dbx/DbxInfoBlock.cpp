/*
 * Copies one block of a folder file into memory in the constructor and later finds the folder name
 * inside that copy, so the returned name points into the object's own bytes and lives no longer
 * than they do.
 */
#include "framework/dbx/DbxInfoBlock.h"

#include "framework/dbx/DbxException.h"
#include "framework/dbx/DbxStream.h"

#include <cstring>
#include <new>

DbxInfoBlock::DbxInfoBlock(std::istream& in, DWORD position, DWORD length)
    : position_(position), length_(length) {
    if (length == 0)
        return;
    // Summed in 64 bits, since position plus length could wrap in 32 bits and pass the check.
    if (std::uint64_t(position) + length > vlm::dbx::StreamSize(in))
        throw DbxException("Error reading file");
    try {
        data_.resize(length);
    } catch (const std::bad_alloc&) {
        throw DbxException("Error allocating memory");
    }
    if (!vlm::dbx::ReadAt(in, position, data_.data(), length))
        throw DbxException("Error reading file");
}

const char* DbxInfoBlock::GetFolderName() const {
    if (data_.size() != kFolderInfoLength)
        return nullptr;
    const BYTE* name = data_.data() + kFolderNameOffset;
    if (!std::memchr(name, 0, data_.size() - kFolderNameOffset))
        return nullptr;
    return reinterpret_cast<const char*>(name);
}
