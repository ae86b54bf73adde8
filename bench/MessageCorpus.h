// A corpus of varied Internet messages made from a seed, the same bytes on every run: plain and
// quoted-printable text, alternative, related and mixed bodies with base64 and uuencoded
// attachments, forwarded messages, digests and delivery reports, CR LF or LF line ends, folded and
// encoded header fields and address lists with quoted names, and now and then a mailbox "From "
// line in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vlm::bench {

std::vector<std::string> MakeMessageCorpus(std::size_t count, uint64_t seed);

} // namespace vlm::bench
