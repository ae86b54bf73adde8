#include "platform/com/ErrorText.h"

#include "platform/com/HResult.h"
#include "platform/win32/WinError.h"

#include <cstdio>
#include <string_view>

namespace {

struct Words {
    HRESULT hr;
    std::string_view text;
};

constexpr Words kWords[] = {
    {E_NOTIMPL, "not implemented"},
    {E_NOINTERFACE, "no such interface"},
    {E_POINTER, "invalid pointer"},
    {E_ABORT, "aborted"},
    {E_FAIL, "unspecified failure"},
    {E_UNEXPECTED, "unexpected failure"},
    {E_ACCESSDENIED, "access denied"},
    {E_HANDLE, "invalid handle"},
    {E_OUTOFMEMORY, "out of memory"},
    {E_INVALIDARG, "invalid argument"},
    {STG_E_INVALIDFUNCTION, "invalid function"},
    {STG_E_FILENOTFOUND, "file not found"},
    {STG_E_PATHNOTFOUND, "path not found"},
    {STG_E_TOOMANYOPENFILES, "too many open files"},
    {STG_E_ACCESSDENIED, "access denied"},
    {STG_E_INVALIDHANDLE, "invalid handle"},
    {STG_E_INSUFFICIENTMEMORY, "out of memory"},
    {STG_E_INVALIDPOINTER, "invalid pointer"},
    {STG_E_SEEKERROR, "seek error"},
    {STG_E_WRITEFAULT, "write fault"},
    {STG_E_READFAULT, "read fault"},
    {STG_E_INVALIDPARAMETER, "invalid parameter"},
    {STG_E_MEDIUMFULL, "disk full"},
    {STG_E_INVALIDFLAG, "invalid flag"},
    {STG_E_CANTSAVE, "cannot save"},
    {CLASS_E_NOAGGREGATION, "the class cannot be aggregated"},
    {CLASS_E_CLASSNOTAVAILABLE, "class not available"},
    {REGDB_E_READREGDB, "the registry cannot be read"},
    {REGDB_E_WRITEREGDB, "the registry cannot be written"},
    {REGDB_E_CLASSNOTREG, "class not registered"},
    {REGDB_E_IIDNOTREG, "interface not registered"},
    {CO_E_NOTINITIALIZED, "not initialized"},
    {CO_E_CLASSSTRING, "invalid class string"},
    {CO_E_DLLNOTFOUND, "its library cannot be loaded"},
    {CO_E_SERVER_EXEC_FAILURE, "the server is not running"},
    {RPC_E_DISCONNECTED, "the object's process has disconnected"},
    {RPC_E_TIMEOUT, "the object's process did not answer in time"},
    {RPC_E_INVALID_DATAPACKET, "the object's process sent a damaged message"},
    {RPC_E_SERVERCALL_RETRYLATER, "the object's process is busy"},
    {CO_E_ERRORINDLL, "its library has no class objects"},
    {DISP_E_MEMBERNOTFOUND, "member not found"},
    {DISP_E_UNKNOWNNAME, "unknown name"},
    {DISP_E_TYPEMISMATCH, "type mismatch"},
    {DISP_E_EXCEPTION, "exception"},
    {DISP_E_OVERFLOW, "overflow"},
    {DISP_E_BADPARAMCOUNT, "wrong number of arguments"},
    {DISP_E_PARAMNOTOPTIONAL, "argument not optional"},
};

struct SystemWords {
    DWORD code;
    std::string_view text;
};

constexpr SystemWords kSystemWords[] = {
    {ERROR_FILE_NOT_FOUND, "file not found"},
    {ERROR_NOT_ENOUGH_MEMORY, "out of memory"},
    {ERROR_INVALID_DATA, "invalid data"},
    {ERROR_INSUFFICIENT_BUFFER, "buffer too small"},
    {ERROR_MORE_DATA, "more data is available"},
    {ERROR_NO_MORE_ITEMS, "no more items"},
    {ERROR_STACK_OVERFLOW, "nested too deeply"},
    {ERROR_INVALID_FLAGS, "invalid flags"},
    {ERROR_BADDB, "the registry is damaged"},
    {ERROR_BADKEY, "invalid registry key"},
    {ERROR_CANTOPEN, "the registry cannot be opened"},
    {ERROR_CANTREAD, "the registry cannot be read"},
    {ERROR_CANTWRITE, "the registry cannot be written"},
    {ERROR_REGISTRY_IO_FAILED, "registry input or output failed"},
    {ERROR_KEY_DELETED, "the registry key was deleted"},
    {ERROR_NO_UNICODE_TRANSLATION, "no Unicode translation"},
};

constexpr uint32_t kWin32Facility = 0x80070000u;

} // namespace

namespace vlm {

std::string ErrorText(HRESULT hr) {
    for (const Words& words : kWords)
        if (words.hr == hr)
            return std::string(words.text);
    if ((static_cast<uint32_t>(hr) & 0xFFFF0000u) == kWin32Facility)
        for (const SystemWords& words : kSystemWords)
            if (words.code == HRESULT_CODE(hr))
                return std::string(words.text);
    char text[24];
    std::snprintf(text, sizeof text, "error 0x%08X", static_cast<unsigned>(hr));
    return text;
}

} // namespace vlm
