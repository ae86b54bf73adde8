// The POP3 client's listing reader over arbitrary server bytes: the first byte gives the number of
// entries the table holds (as STAT would have given it), the rest is the answer read as a STAT line,
// a UIDL listing and a LIST listing in turn. The table keeps its entries, no identifier outgrows the
// line limit, and no size is negative.
#include "connectors/pop3/POP3ClientListing.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::size_t count = data[0];
    const std::string_view answer(reinterpret_cast<const char*>(data + 1), size - 1);
    Require(KVBPOP3MessageCount(answer) >= 0);
    std::vector<KVBPOP3ClientEntry> entries(count);
    KVBPOP3FillUids(answer, entries);
    KVBPOP3FillSizes(answer, entries);
    Require(entries.size() == count);
    for (const KVBPOP3ClientEntry& entry : entries) {
        Require(entry.uid.size() <= kPOP3ListingLineChars);
        Require(entry.size >= 0);
    }
    return 0;
}
