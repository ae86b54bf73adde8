// velmora broker [--listen ADDR:PORT] [--accounts FILE] RULES: serves the mail accounts to mail clients
// over POP3, each retrieved message seen by the rule set first (BrokerServer.h, BrokerHandOver.h).
//
// It listens on ADDR:PORT (an IPv4 address; 127.0.0.1 and a free port unless given) and prints
// "listening on ADDR:PORT" once clients may connect. The accounts come from FILE (the accounts file,
// AccountsFile.h, unless given), read at each login; it must exist and load at the start, and one that
// gives no account to serve is said so on stderr. SIGTERM or SIGINT ends every session and then
// the command, with status 0.
#pragma once

#include "host/commands/Command.h"

namespace vlm::host {

extern const Command BrokerCommand;

} // namespace vlm::host
