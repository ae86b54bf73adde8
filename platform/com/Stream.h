// Byte streams: ISequentialStream and IStream, with streams over global memory and over files.
//
// Common to both stream kinds here:
//   - Read and Write take a null count pointer; a null buffer is STG_E_INVALIDPOINTER.
//   - Reading at or past the end gives the bytes there are (maybe none) with S_OK.
//   - Seek moves relative to the start, the current position or the end; a negative result or an
//     unknown origin is STG_E_INVALIDFUNCTION and leaves the position alone. Seeking past the end is
//     allowed; a write there extends the stream and the gap reads as zeros.
//   - Writes are direct: Commit and Revert succeed and change nothing in memory (Commit flushes a
//     file to disk). Region locks are not supported (STG_E_INVALIDFUNCTION).
//   - Clone shares the data and starts at the same position, which then moves on its own.
//   - Reference counts are atomic; the data lives until the last clone is released.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/win32/GlobalMemory.h"

struct IStream;

struct STATSTG {
    LPOLESTR pwcsName; // CoTaskMemAlloc'ed, freed by the caller; null under STATFLAG_NONAME
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STGTY_LOCKBYTES = 3;
inline constexpr DWORD STGTY_PROPERTY = 4;

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;
inline constexpr DWORD STATFLAG_NOOPEN = 2;

inline constexpr DWORD STGC_DEFAULT = 0;

inline constexpr DWORD LOCK_WRITE = 1;
inline constexpr DWORD LOCK_EXCLUSIVE = 2;
inline constexpr DWORD LOCK_ONLYONCE = 4;

inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
inline constexpr DWORD STGM_CREATE = 0x00001000;
inline constexpr DWORD STGM_CONVERT = 0x00020000;
inline constexpr DWORD STGM_DIRECT = 0x00000000;
inline constexpr DWORD STGM_TRANSACTED = 0x00010000;
inline constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;

struct ISequentialStream : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A30-2A1C-11CE-ADE5-00AA0044773A");
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

protected:
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
    using BaseInterface = ISequentialStream;
    static constexpr IID iid = MakeGuid("0000000C-0000-0000-C000-000000000046");
    virtual HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER libNewSize) = 0;
    // Reads up to cb bytes here and writes them at pstm's position; both positions move.
    virtual HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                           ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
    virtual HRESULT Clone(IStream** ppstm) = 0;

protected:
    ~IStream() = default;
};

using LPSTREAM = IStream*;
inline constexpr IID IID_ISequentialStream = ISequentialStream::iid;
inline constexpr IID IID_IStream = IStream::iid;

// A read-write stream over a moveable global block, which grows with GlobalReAlloc as writes need.
// A null hGlobal starts an empty stream on a new block; otherwise the stream starts with the block's
// contents and GlobalSize as its size. With deleteOnRelease the block is freed with the last clone;
// without it the caller frees it (GetHGlobalFromStream gives a block the stream allocated).
// Stat has no name. The stream holds at most 4 GiB - 1 bytes; beyond that writes fail with
// STG_E_MEDIUMFULL. E_INVALIDARG for a null out pointer or a handle that is not live.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL deleteOnRelease, LPSTREAM* ppstm);
// The block under a stream from CreateStreamOnHGlobal (or its clone); E_INVALIDARG for other streams.
HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal);

// A stream over a file. Access is STGM_READ, STGM_WRITE or STGM_READWRITE; STGM_CREATE creates the
// file or empties an existing one, otherwise the file must exist. Sharing flags are accepted and not
// enforced; STGM_TRANSACTED, STGM_CONVERT and STGM_DELETEONRELEASE are STG_E_INVALIDFLAG. Failures
// come from the system's error: STG_E_FILENOTFOUND, STG_E_PATHNOTFOUND, STG_E_ACCESSDENIED (also for a
// folder, and for reading or writing against the access given), STG_E_TOOMANYOPENFILES,
// STG_E_MEDIUMFULL, STG_E_INSUFFICIENTMEMORY. The A form takes the path in the ANSI code page;
// Stat names the stream with the path as given. A stream opened with STGM_READ alone reads ahead
// in blocks, so a change another handle makes to the file may reach it one block late.
HRESULT SHCreateStreamOnFileA(LPCSTR pszFile, DWORD grfMode, IStream** ppstm);
HRESULT SHCreateStreamOnFileW(LPCOLESTR pszFile, DWORD grfMode, IStream** ppstm);
