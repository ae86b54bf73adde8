// Corpora of Internet messages made from a seed, the same bytes on every run.
//
// The mixed corpus: plain and quoted-printable text, alternative, related and mixed bodies with
// base64 and uuencoded attachments, forwarded messages, digests and delivery reports, CR LF or LF
// line ends, folded and encoded header fields and address lists with quoted names, and now and
// then a mailbox "From " line in front. Most of its bytes are attachments.
//
// The small corpus: the everyday short message, a few lines of plain or quoted-printable text, or
// such text with its HTML alternative, under the same header fields; no attachments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vlm::bench {

std::vector<std::string> MakeMessageCorpus(std::size_t count, uint64_t seed);
std::vector<std::string> MakeSmallMessageCorpus(std::size_t count, uint64_t seed);

} // namespace vlm::bench
