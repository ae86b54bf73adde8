// The MD5 message digest (RFC 1321) with the RFC's init / update / final interface.
//
// A context is started with MD5Init, fed any number of byte runs with MD5Update (the digest is the
// same however the input is split) and finished with MD5Final, which writes the 16 digest bytes in
// the RFC's byte order and zeroes the whole context. A finished context must be started again
// before it is fed.
#pragma once

#include "platform/com/Types.h"

struct KVBMD5Context {
    UINT state[4];
    UINT count[2]; // bits fed so far, low word first
    BYTE buffer[64];
};

void MD5Init(KVBMD5Context* context);
// A null input is allowed with a length of 0.
void MD5Update(KVBMD5Context* context, const BYTE* input, UINT length);
void MD5Final(BYTE digest[16], KVBMD5Context* context);
