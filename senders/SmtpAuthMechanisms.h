// The SASL mechanisms an EHLO reply offers: the names on its first "AUTH" line (RFC 4954), in the
// server's order. Lines of four characters or fewer carry no keyword and are skipped; the keyword must
// be followed by a blank, so the older "AUTH=" form offers nothing; later AUTH lines are not read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// ehloText: the reply's lines, each ending in LF (CR is ignored).
std::vector<std::string> KVBParseAuthMechanisms(std::string_view ehloText);
