#include "platform/win32/SystemMessage.h"

#include "platform/win32/LastError.h"

#include <cstring>
#include <string_view>

namespace {
constexpr DWORD kEnglishUnitedStates = 1033;

struct SystemText {
    DWORD code;
    std::string_view text;
};

constexpr SystemText kTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command.\r\n"},
    {ERROR_INVALID_DATA, "The data is invalid.\r\n"},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.\r\n"},
    {ERROR_INVALID_DRIVE, "The system cannot find the drive specified.\r\n"},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning.\r\n"},
    {ERROR_NOT_SUPPORTED, "The request is not supported.\r\n"},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long.\r\n"},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected.\r\n"},
    {ERROR_UNSUPPORTED_TYPE, "Data of this type is not supported.\r\n"},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system.\r\n"},
};
} // namespace

DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     void*) {
    const bool english = languageId == 0 || languageId == kEnglishUnitedStates;
    for (const SystemText& entry : kTexts) {
        if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !english || entry.code != messageId)
            continue;
        if (!buffer || entry.text.size() >= size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, entry.text.data(), entry.text.size());
        buffer[entry.text.size()] = 0;
        return static_cast<DWORD>(entry.text.size());
    }
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
}
