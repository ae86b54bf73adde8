// The error codes the connectors report, in WinSock's numbering: texts and logs show the codes a
// user of the system knows from its other platform, whatever errno the system call gave.
#pragma once

// Codes that have no errno behind them.
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

// The WinSock code of a socket call's errno; WSASYSCALLFAILURE (10107) for one it has no name for.
int WinSockErrorFromErrno(int error);
// The WinSock code of a getaddrinfo result (EAI_*); 0 for 0.
int WinSockErrorFromResolver(int result);
