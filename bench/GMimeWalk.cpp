/*
 * Parses a message with GMime and walks its tree, totalling parts, addresses and decoded bytes, or
 * one failure if nothing could be parsed. The walk uses a stack of its own instead of recursion,
 * and enclosed messages add their addresses and body to the same totals. StartGMime must run
 * before the first walk.
 */
#include "bench/Workload.h"

#include <gmime/gmime.h>

#include <utility>
#include <vector>

namespace vlm::bench {

namespace {

// As deep as the MIME library expands a tree.
constexpr int kMaxDepth = 64;

constexpr GMimeAddressType kAddressFields[] = {GMIME_ADDRESS_TYPE_FROM, GMIME_ADDRESS_TYPE_TO,
                                               GMIME_ADDRESS_TYPE_CC};

std::size_t CountAddresses(GMimeMessage* message) {
    std::size_t count = 0;
    for (GMimeAddressType field : kAddressFields)
        if (InternetAddressList* list = g_mime_message_get_addresses(message, field))
            count += static_cast<std::size_t>(internet_address_list_length(list));
    return count;
}

// Decodes the content into a memory stream just to measure it; a part without content counts as 0
// bytes.
std::size_t DecodedSize(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return 0;
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, out);
    const std::size_t size = GMIME_STREAM_MEM(out)->buffer->len;
    g_object_unref(out);
    return size;
}

} // namespace

void StartGMime() {
    g_mime_init();
}

WorkTotals WalkWithGMime(std::string_view message) {
    WorkTotals totals;
    GMimeStream* stream =
        g_mime_stream_mem_new_with_buffer(message.data(), static_cast<std::size_t>(message.size()));
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* parsed = g_mime_parser_construct_message(parser, nullptr);
    // The parsed message stands on its own, so parser and stream can go before the walk, on the
    // failure path too.
    g_object_unref(parser);
    g_object_unref(stream);
    if (!parsed) {
        ++totals.failures;
        return totals;
    }
    // A message and its top part are one entity, as in the MIME library's tree.
    totals.addresses += CountAddresses(parsed);
    // Borrowed pointers with their depth, the top part being 1. The objects belong to parsed, so
    // it must be released only after the loop.
    std::vector<std::pair<GMimeObject*, int>> pending;
    if (GMimeObject* body = g_mime_message_get_mime_part(parsed))
        pending.emplace_back(body, 1);
    while (!pending.empty()) {
        auto [object, depth] = pending.back();
        pending.pop_back();
        ++totals.parts;
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            const int count = g_mime_multipart_get_count(multipart);
            // Pushed last to first so that they pop in message order: of three children, 2, 1, 0
            // go in and 0 comes out first. A multipart at depth 64 is itself counted, but its
            // children are not visited.
            for (int index = count - 1; index >= 0 && depth < kMaxDepth; --index)
                pending.emplace_back(g_mime_multipart_get_part(multipart, index), depth + 1);
        } else if (GMIME_IS_MESSAGE_PART(object)) {
            GMimeMessage* enclosed = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            if (enclosed && depth < kMaxDepth) {
                totals.addresses += CountAddresses(enclosed);
                if (GMimeObject* body = g_mime_message_get_mime_part(enclosed))
                    pending.emplace_back(body, depth + 1);
            }
        } else if (GMIME_IS_PART(object)) {
            totals.decodedBytes += DecodedSize(GMIME_PART(object));
        }
    }
    g_object_unref(parsed);
    return totals;
}

} // namespace vlm::bench
