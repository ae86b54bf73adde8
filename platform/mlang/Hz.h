// HZ (RFC 1843): GB2312 text in 7 bits, each double-byte run between "~{" and "~}" with the high bits
// of its bytes cleared, and "~~" for a tilde. These turn HZ into EUC-CN bytes (GB2312 with the high
// bits set, ASCII as it is) and back, for iconv to convert.
#pragma once

#include <string>
#include <string_view>

namespace vlm {
// A line break inside a double-byte run ends it; "~" and a line break join two lines; a tilde before
// any other byte, and a lone byte at the end of a run, stay as they are.
std::string HzToEucCn(std::string_view hz);
// Every pair of bytes with the high bit set is one GB2312 character.
std::string EucCnToHz(std::string_view euc);
} // namespace vlm
