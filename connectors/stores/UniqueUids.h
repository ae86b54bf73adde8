// Keeps the identifiers of a listing unique, as UIDL requires: a store's identifier is made of a few
// fields of the message, which different messages may share. The first message with an identifier
// keeps it, so the identifiers clients stored stay valid; each repeat gets ":" and a number.
#pragma once

#include "connectors/BrokerMessage.h"

void KVBMakeUidsUnique(KVBBrokerMessageArray& messages);
