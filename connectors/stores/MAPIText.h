// The text helpers of the MAPI message conversion: header lines, address lists and attachment names.
// Lines of a value end at LF; a CR before the LF, and a CR anywhere else in a header line, is dropped,
// so no value can start a header line of its own.
#pragma once

#include <string>
#include <string_view>

// With a name: the name's lines joined, ": ", the value's lines joined, CR LF. Without one (empty
// name): every line of the value followed by CR LF, and one more CR LF when the last line was not
// empty, so the text ends with an empty line.
void KVBMAPIWriteHeaderField(std::string& buffer, std::string_view name, std::string_view value);

// Appends CR LF to a buffer longer than two bytes whose last byte is not LF and whose last-but-one
// byte is not CR.
void KVBMAPIEnsureLineEnd(std::string& buffer);

// Appends one address to a ";"-separated list (";" first when the list is not empty): "name" <address>
// when both are there and differ ignoring case (the name quoted, with '"' and '\' escaped), the address
// when they are equal, else whichever of them is there, else nothing. Every "SMTP:" is removed, so
// a list built by these calls never holds one; the cost is that of the appended text alone.
void KVBMAPIAppendAddress(std::string_view name, std::string_view address, std::string& list);

// An attachment name made safe for a file name: blanks and tabs trimmed at both ends, CR, LF and TAB
// dropped, other control bytes and each of <>:"/\|,? replaced by "_", then each pair of blanks (left to
// right, one pass) made one blank.
std::string KVBMAPISanitizeFileName(std::string_view text);
