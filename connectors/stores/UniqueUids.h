// Keeps the identifiers of a listing unique, as UIDL requires: a store's identifier is made of a few
// fields of the message, which different messages may share. The first message with an identifier
// keeps it, so the identifiers clients stored stay valid. Each repeat gets ":" and the CRC-32 of its
// own text, so its identifier does not depend on where it stands: after an earlier repeat is deleted,
// a new one never takes an identifier a client has seen already. A number taken (by identical text)
// is stepped on until it is free.
#pragma once

#include "connectors/BrokerMessage.h"

#include <cstdint>
#include <functional>

// textCrc gives the CRC-32 of the text of the message at an index; it is asked for repeats only.
void KVBMakeUidsUnique(KVBBrokerMessageArray& messages, const std::function<std::uint32_t(LONG)>& textCrc);
