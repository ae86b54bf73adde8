// The DATA text of an SMTP transfer made from a message text: lines end at LF, a CR right before it
// being part of the line end, and any other CR byte stays where the message had it (a "." right after such
// a CR doubled, so that a receiver taking a bare CR for a line end meets no end of data); every line goes
// whole (a line cut short would lose its rest, and SMTP servers take long lines or refuse the message
// themselves); a line that begins with "." gets a second one (RFC 5321 4.5.2); each line ends with CR LF,
// a last line without LF included; "." and CR LF follow at once, since the CR LF before the period is the
// last line's own (RFC 5321 4.1.1.4). A message that ends with its line break so goes out byte for byte.
#pragma once

#include <string>
#include <string_view>

std::string KVBSmtpDataText(std::string_view message);
