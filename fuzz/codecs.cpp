// Every transfer decoder over arbitrary bytes, into buffers of exactly the capacity each asks for (so
// the sanitizers see any byte past it), and every encoder checked by decoding its output again.
#include "vortane/Base64.h"
#include "vortane/QEncoding.h"
#include "vortane/QuotedPrintable.h"
#include "vortane/TransferEncoding.h"
#include "vortane/UUDecode.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace {

// A heap block of exactly `size` bytes.
struct Exact {
    explicit Exact(std::size_t size) : bytes(new char[size]), size(size) {}
    std::unique_ptr<char[]> bytes;
    std::size_t size;
    std::span<char> span() const { return {bytes.get(), size}; }
};

void Require(bool condition) {
    if (!condition)
        std::abort();
}

std::size_t Quarters(std::size_t n) {
    return 3 * ((n + 3) / 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t count = 0;

    Exact base64(Quarters(size));
    Require(KVBBase64Decode(input, base64.span(), count) == 0 && count <= base64.size);

    Exact uu(Quarters(size));
    Require(KVBUUDecode(input, uu.span(), count) == 0 && count <= uu.size);

    Exact qp(vlm::QuotedPrintableDecodeCapacity(input));
    KVBQuotedPrintableDecode(input, qp.span(), count);
    Require(count < qp.size);

    // Q decoding into every capacity from nothing to enough: the count never depends on it.
    std::size_t full = 0;
    KVBQDecode(input, {}, full);
    Exact q(size % 7 == 0 ? full + 1 : full * (size % 7) / 7);
    KVBQDecode(input, q.span(), count);
    Require(count == full);

    for (auto encoding : {vlm::TransferEncoding::EightBit, vlm::TransferEncoding::QuotedPrintable,
                          vlm::TransferEncoding::Base64, vlm::TransferEncoding::UUEncode})
        vlm::DecodeTransferEncoding(encoding, input);

    Require(vlm::Base64Decode(vlm::Base64Encode(input)) == input);
    Require(vlm::Base64Decode(vlm::Base64EncodeNoBreaks(input)) == input);
    std::string decoded;
    Require(vlm::QDecode(vlm::QEncode(input), decoded) == 0 && decoded == input);
    std::string encoded = vlm::QuotedPrintableEncode(input);
    Require(encoded.size() == KVBQuotedPrintableLength(input));
    Require(vlm::QuotedPrintableDecode(encoded, decoded) == 0 && decoded == input);
    return 0;
}
