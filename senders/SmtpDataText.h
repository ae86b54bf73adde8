// The DATA text of an SMTP transfer made from a message text: lines end at LF and CR bytes are dropped
// wherever they stand; every line goes whole (a line cut short would lose its rest, and SMTP servers
// take long lines or refuse the message themselves); a line that begins with "." gets a second one
// (RFC 5321 4.5.2); each line ends with CR LF, a last line without LF included; "\r\n.\r\n" ends the
// text, so it closes with an empty line before the period.
#pragma once

#include <string>
#include <string_view>

std::string KVBSmtpDataText(std::string_view message);
