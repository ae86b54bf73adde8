// The system's dial-up entries for the POP3 and IMAP sheets' Connection page.
#pragma once

#include <string>
#include <vector>

// The entry names the dial-up component (KVBRAS) lists, in its order; none when it cannot be created
// (no dial-up library) or cannot list them.
std::vector<std::string> KVBSystemDialupEntries();
