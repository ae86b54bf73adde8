/*
 * Translates Linux socket and resolver failures into WinSock numbers by table lookup and by
 * switch. Both functions map 0 to 0 and give an unlisted failure a general code, so a failure
 * never turns into 0. The resolver path falls back on the errno path when the resolver blames a
 * system call.
 */
#include "connectors/WinSockError.h"

#include <netdb.h>

#include <cerrno>

namespace {

constexpr int kSysCallFailure = 10107;

// WinSock numbers its codes 10000 plus the BSD errno, which Linux numbers differently.
struct ErrnoCode {
    int error;
    int code;
};

// EWOULDBLOCK has no row because on Linux it is the same number as EAGAIN, so both give 10035.
constexpr ErrnoCode kErrnoCodes[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {EAGAIN, 10035},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    // A send to a peer that has gone: WinSock reports the reset connection.
    {EPIPE, 10054},
};

} // namespace

int WinSockErrorFromErrno(int error) {
    if (error == 0)
        return 0;
    for (const ErrnoCode& entry : kErrnoCodes)
        if (entry.error == error)
            return entry.code;
    return kSysCallFailure;
}

int WinSockErrorFromResolver(int result) {
    switch (result) {
    case 0:
        return 0;
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_NODATA:
        return WSANO_DATA;
    case EAI_SYSTEM:
        // The cause is in errno here, so the caller must not make another library call between
        // getaddrinfo and this function.
        return WinSockErrorFromErrno(errno);
    default:
        return WSANO_RECOVERY;
    }
}
