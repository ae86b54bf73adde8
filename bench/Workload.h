// What one parser does with each message of the corpus, and what it found, so that the two
// parsers' totals show they did the same work.
#pragma once

#include <cstddef>
#include <string_view>

namespace vlm::bench {

struct WorkTotals {
    std::size_t parts = 0; // entities in the trees, messages and enclosed messages included
    // Leaf bodies after transfer decoding. The two differ by one byte per hard line break of
    // quoted-printable text with bare LF line ends: the MIME library writes CR LF there.
    std::size_t decodedBytes = 0;
    std::size_t addresses = 0; // entries of the From, To and Cc fields of every message
    std::size_t failures = 0;  // messages the parser refused

    WorkTotals& operator+=(const WorkTotals& other) {
        parts += other.parts;
        decodedBytes += other.decodedBytes;
        addresses += other.addresses;
        failures += other.failures;
        return *this;
    }
};

// Each parses the message, walks its whole tree of parts (multipart bodies and enclosed messages),
// undoes the transfer encoding of every leaf body and reads the address lists of every message.
WorkTotals WalkWithVortane(std::string_view message);
WorkTotals WalkWithGMime(std::string_view message);

// Once before the first WalkWithGMime.
void StartGMime();

} // namespace vlm::bench
