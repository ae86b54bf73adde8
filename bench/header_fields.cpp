// Parses messages whose header holds 10^4, 10^5 and 10^6 fields of distinct names with the MIME
// library and prints the time per field: every field goes through the header's name index, so a
// time per field that stays flat as the count grows tenfold shows the index costs O(log n) a field.
// Names come in ascending order (each new name the largest so far) and in a shuffled order.
//
// usage: bench_header_fields [PASSES [LARGEST]]   (defaults 2 and 1000000 fields)
#include "vortane/DataObjectBytes.h"
#include "vortane/MessageParameters.h"
#include "vortane/MessagePart.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <time.h>
#include <vector>

namespace {

constexpr std::size_t kSmallest = 10000;
constexpr std::size_t kLargestDefault = 1000000;
// The shuffled order is the same on every run.
constexpr unsigned kShuffleSeed = 2045;

enum class NameOrder { Ascending, Shuffled };

// CPU time of this thread: on a shared machine it does not count the time other processes run.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// "X-F0000000: 0\r\n" and so on; names stay short enough that no text outweighs the index.
std::string MessageWithFields(std::size_t fields, NameOrder order) {
    std::vector<std::size_t> numbers(fields);
    std::iota(numbers.begin(), numbers.end(), std::size_t{0});
    if (order == NameOrder::Shuffled)
        std::shuffle(numbers.begin(), numbers.end(), std::mt19937(kShuffleSeed));
    std::string message;
    message.reserve(fields * 20 + 64);
    char line[48];
    for (std::size_t number : numbers) {
        std::snprintf(line, sizeof line, "X-F%07zu: %zu\r\n", number, number);
        message += line;
    }
    message += "Subject: many fields\r\n\r\nbody\r\n";
    return message;
}

// The seconds one parse took, or a negative number when the library refused the message or kept
// another number of fields.
double ParseSeconds(const std::string& message, std::size_t fields) {
    ComPtr<IKVBDataObject> data;
    KVBDataObjectBytes view;
    ComPtr<CKVBMessagePart> part;
    if (FAILED(KVBCreateByteDataObject(static_cast<LONG>(message.size()), VT_UI1,
                                       data.ReleaseAndGetAddressOf())) ||
        FAILED(KVBLockDataObjectBytes(data.Get(), view)) || FAILED(vlm::CreateObject(part)))
        return -1;
    std::memcpy(view.bytes, message.data(), message.size());
    const double start = ThreadSeconds();
    if (FAILED(part->ParseObject(data.Get())))
        return -1;
    const double took = ThreadSeconds() - start;
    ComPtr<IKVBMessageParameters> list;
    part->get_Headers(list.ReleaseAndGetAddressOf());
    const CKVBMessageParameters* headers = CKVBMessageParameters::Implementation(list.Get());
    const bool complete = headers && headers->Pairs().size() == fields + 1 &&
                          headers->KVBFindParamValue("x-f0000000") && headers->KVBFindParamValue("subject");
    return complete ? took : -1;
}

} // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::atoi(argv[1]) : 2;
    const std::size_t largest = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : kLargestDefault;
    if (passes < 1 || largest < kSmallest) {
        std::fprintf(stderr, "usage: bench_header_fields [PASSES [LARGEST]]   (LARGEST at least %zu)\n",
                     kSmallest);
        return 2;
    }
    std::printf("header fields of distinct names, parsed with the MIME library; fastest of %d passes, in "
                "thread CPU time\n",
                passes);
    std::printf("%-10s %10s %10s %12s\n", "order", "fields", "seconds", "ns/field");
    for (NameOrder order : {NameOrder::Ascending, NameOrder::Shuffled}) {
        for (std::size_t fields = kSmallest; fields <= largest; fields *= 10) {
            const std::string message = MessageWithFields(fields, order);
            double best = 0;
            for (int pass = 0; pass < passes; ++pass) {
                const double took = ParseSeconds(message, fields);
                if (took < 0) {
                    std::fprintf(stderr, "the message of %zu fields was refused or parsed short\n", fields);
                    return 1;
                }
                if (pass == 0 || took < best)
                    best = took;
            }
            std::printf("%-10s %10zu %10.3f %12.0f\n",
                        order == NameOrder::Ascending ? "ascending" : "shuffled", fields, best,
                        best * 1e9 / static_cast<double>(fields));
        }
    }
    return 0;
}
