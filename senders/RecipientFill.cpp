#include "senders/RecipientFill.h"

#include "framework/variables/BoundedExpansion.h"
#include "framework/variables/PlaceholderScanner.h"

#include <map>
#include <vector>

namespace recipient_fill {

enum class Place {
    // A whole address or list, or inside the angle brackets.
    Whole,
    // In a display name, outside quotes.
    Name,
    // Inside a quoted name the setting writes.
    InQuotes,
};

struct Piece {
    std::string text;
    bool placeholder = false;
    Place place = Place::Whole;
};

class Pieces final : public KVBPlaceholderSink {
public:
    void Text(std::string_view bytes) override { pieces.push_back({std::string(bytes), false}); }
    void Placeholder(const std::string& name) override { pieces.push_back({name, true}); }

    std::vector<Piece> pieces;
};

// Where each placeholder stands in the addresses the setting's own text writes: its addresses end at
// "," and ";" outside quotes and angle brackets, as the envelope's list is split (SmtpAddresses.h).
void PlacePlaceholders(std::vector<Piece>& pieces) {
    bool quoted = false, escaped = false, angled = false, angleSeen = false;
    // The current address's placeholders outside quotes, before its "<".
    std::vector<Piece*> beforeAngle;
    for (Piece& piece : pieces) {
        if (piece.placeholder) {
            if (quoted)
                piece.place = Place::InQuotes;
            else if (!angled && !angleSeen)
                beforeAngle.push_back(&piece);
            continue;
        }
        for (const char c : piece.text) {
            if (quoted) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    quoted = false;
            } else if (c == '"') {
                quoted = true;
            } else if (c == '<' && !angled) {
                angled = angleSeen = true;
                for (Piece* name : beforeAngle)
                    name->place = Place::Name;
                beforeAngle.clear();
            } else if (c == '>') {
                angled = false;
            } else if (!angled && (c == ',' || c == ';')) {
                angleSeen = false;
                beforeAngle.clear();
            }
        }
    }
}

std::string QuotedStringContent(std::string_view value) {
    std::string content;
    content.reserve(value.size());
    for (const char c : value) {
        if (c == '"' || c == '\\')
            content += '\\';
        content += c;
    }
    return content;
}

std::string Filled(const std::string& value, Place place) {
    switch (place) {
    case Place::Name:
        return value.empty() ? value : '"' + QuotedStringContent(value) + '"';
    case Place::InQuotes:
        return QuotedStringContent(value);
    case Place::Whole:
        break;
    }
    return value;
}

} // namespace recipient_fill

bool KVBFillRecipientSetting(std::string_view setting, const KVBVariableTree& variables, std::string& out,
                             std::size_t limit) {
    using namespace recipient_fill;
    out.clear();
    Pieces scan;
    KVBScanPlaceholders(setting, scan);
    PlacePlaceholders(scan.pieces);
    // Each name's value is read once.
    std::map<std::string, std::string> values;
    for (const Piece& piece : scan.pieces) {
        if (!piece.placeholder) {
            if (!KVBAppendBounded(out, piece.text, limit))
                return false;
            continue;
        }
        auto found = values.find(piece.text);
        if (found == values.end())
            found = values.emplace(piece.text, KVBVariableTreeText(variables, piece.text)).first;
        if (!KVBAppendBounded(out, Filled(found->second, piece.place), limit))
            return false;
    }
    return true;
}
