#include "senders/SenderText.h"

bool KVBExpandSenderText(std::string_view text, const KVBVariableTree& variables, KVBValueLines lines,
                         std::string& out, std::size_t limit) {
    return KVBFillPlaceholders(text, variables, out, limit, lines);
}
