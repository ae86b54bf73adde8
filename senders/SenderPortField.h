// The port field of the senders' pages: a whole number within a range, checked when the page is left.
#pragma once

#include "platform/ui/DataExchange.h"

inline constexpr LONG kKVBHighestPort = 65535;

// DDX_Text of a number; saving a number outside lowest .. 65535 shows the range message and fails the
// exchange, so the page stays open.
void KVBExchangePort(vlm::ui::DataExchange& dx, int id, LONG& port, LONG lowest);
