/*
 * Computes a digest over 64-byte blocks. MD5Init sets the state, MD5Update gathers input in the
 * context and runs Transform on each full block, and MD5Final pads through MD5Update before
 * writing the state out. The bit count also tells how many bytes wait in the buffer, so the two
 * must change together.
 */
#include "framework/text/Md5.h"

#include <cstring>

namespace {
// floor(abs(sin(i + 1)) * 2^32) for each of the 64 steps.
constexpr UINT kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n is 4 to 23 here, so neither shift reaches 32, which would be undefined for a 32-bit word.
UINT Rotate(UINT x, int n) {
    return (x << n) | (x >> (32 - n));
}

UINT LoadLittleEndian(const BYTE* p) {
    return UINT(p[0]) | UINT(p[1]) << 8 | UINT(p[2]) << 16 | UINT(p[3]) << 24;
}

void StoreLittleEndian(BYTE* p, UINT x) {
    for (int i = 0; i < 4; ++i)
        p[i] = BYTE(x >> (8 * i));
}

void Transform(UINT state[4], const BYTE block[64]) {
    UINT x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLittleEndian(block + 4 * i);

    UINT a = state[0], b = state[1], c = state[2], d = state[3];
    // Each step mixes one word of the block into b and moves the other registers on by one. The
    // round sets the function and the word order: step 17 takes word (5 * 17 + 1) % 16 = 6.
    for (int step = 0; step < 64; ++step) {
        int round = step / 16;
        UINT f;
        int word;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            word = step;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            word = (5 * step + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            word = (3 * step + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            word = (7 * step) % 16;
            break;
        }
        UINT rotated = b + Rotate(a + f + x[word] + kSine[step], kShift[round][step % 4]);
        a = d;
        d = c;
        c = b;
        b = rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}
} // namespace

void MD5Init(KVBMD5Context* context) {
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5Update(KVBMD5Context* context, const BYTE* input, UINT length) {
    UINT buffered = (context->count[0] >> 3) & 0x3F;

    // length << 3 loses the top three bits, which length >> 29 adds to the high word: 0x20000000
    // bytes add 0 to the low word and 1 to the high.
    UINT bitsLow = context->count[0] + (length << 3);
    if (bitsLow < context->count[0])
        ++context->count[1];
    context->count[0] = bitsLow;
    context->count[1] += length >> 29;

    UINT done = 0;
    UINT room = 64 - buffered;
    // With 60 bytes waiting and 100 fed, 4 fill the buffer, 64 are taken straight from input and
    // 32 wait for the next call.
    if (length >= room) {
        std::memcpy(context->buffer + buffered, input, room);
        Transform(context->state, context->buffer);
        for (done = room; done + 64 <= length; done += 64)
            Transform(context->state, input + done);
        buffered = 0;
    }
    // Skipping an empty copy keeps a null input with length 0 from reaching memcpy.
    if (length > done)
        std::memcpy(context->buffer + buffered, input + done, length - done);
}

void MD5Final(BYTE digest[16], KVBMD5Context* context) {
    // The count is taken before the padding, as MD5Update counts the padding too.
    BYTE bits[8];
    StoreLittleEndian(bits, context->count[0]);
    StoreLittleEndian(bits + 4, context->count[1]);

    // One 0x80 byte, then zeros up to 56 bytes into a block, leaving room for the bit count.
    static constexpr BYTE kPadding[64] = {0x80};
    UINT buffered = (context->count[0] >> 3) & 0x3F;
    // 55 waiting bytes take 1 byte of padding; 56 take 64, as the bit count no longer fits in that
    // block.
    UINT padLength = buffered < 56 ? 56 - buffered : 120 - buffered;
    MD5Update(context, kPadding, padLength);
    MD5Update(context, bits, 8);

    for (int i = 0; i < 4; ++i)
        StoreLittleEndian(digest + 4 * i, context->state[i]);
    std::memset(context, 0, sizeof *context);
}
