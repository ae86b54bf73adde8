/*
 * Removes attachments from a message part's tree, either all that carry a name or those whose name
 * fits the mask. Walk hands each child to WalkChild, which goes by content type: the child is
 * removed whole, has uuencoded blocks cut from its text, or is walked as a multipart in its turn.
 * Changes travel upwards, as a changed inner multipart is reassembled and parsed back into its
 * part before the level above is reassembled. The caller gets the outcome as a WalkResult, and
 * calls checked with ThrowIfFailed leave by exception.
 */
#include "iterators/AttachmentRemoval.h"

#include "framework/interfaces/DataObjectAccess.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/search/Wildcard.h"
#include "platform/win32/CodePage.h"
#include "vortane/ContentDispositionInterface.h"
#include "vortane/HeaderCharsetInterface.h"

namespace vlm::attachments {

namespace {

// Both patterns begin with the LF of the line before, so the words count only at the start of a
// line.
constexpr std::string_view kBegin = "\nbegin";
constexpr std::string_view kEnd = "\nend";
// "\nbegin", a blank, three digits and a blank: the least a begin line can be.
constexpr std::size_t kShortestBeginLine = 11;
// multipart/related (the MIME library's subtype code): a body with its inline resources.
constexpr LONG kSubTypeRelated = 21;

// Finds "\nend" from a position on, remembering the last answer: the positions asked for only grow
// between answers that are reused, so every begin line without a matching end costs no new scan.
class EndFinder {
public:
    explicit EndFinder(std::string_view text) : text_(text) {}
    std::size_t From(std::size_t at) {
        // The last answer still holds for a position between the one asked from and the one found,
        // or for any later one if nothing was found. Asked from 100 with the answer 500, position
        // 300 gets 500 without a scan and 501 needs a new one.
        if (!(known_ && at >= askedFrom_ && (found_ == std::string_view::npos || at <= found_))) {
            found_ = text_.find(kEnd, at);
            askedFrom_ = at;
            known_ = true;
        }
        return found_;
    }

private:
    std::string_view text_;
    bool known_ = false;
    std::size_t askedFrom_ = 0;
    std::size_t found_ = std::string_view::npos;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    return at;
}

// No mask at all means that every name matches.
bool MatchesMask(std::string_view name, const std::optional<std::string>& mask) {
    return !mask || WildcardMatches(name, *mask, false);
}

// The parameter's value in a parsed field's list, or null.
Bstr ParameterOf(IKVBMessageParameters* parameters, const char16_t* name) {
    Bstr value;
    // The call's result is not checked; callers go by whether the value is null.
    if (parameters)
        parameters->get_ParamByName(Bstr(name).Get(), value.ReleaseAndGetAddressOf());
    return value;
}

// The file name a part carries: "filename" of its Content-Disposition, else "name" of its
// Content-Type; null when it has neither.
Bstr AttachmentNameOf(IKVBMessagePart* part, BSTR contentType) {
    // A disposition without "filename" does not end the search: a bare "attachment" beside a
    // Content-Type with name "a.pdf" still gives "a.pdf".
    const Bstr disposition = mime::ContentDispositionOf(part);
    if (disposition.Get()) {
        const auto parsed = mime::Make<IKVBMessageContentDisposition>(CLSID_KVBMessageContentDisposition);
        ThrowIfFailed(parsed->Parse(disposition.Get()));
        ComPtr<IKVBMessageParameters> parameters;
        ThrowIfFailed(parsed->get_Parameters(parameters.ReleaseAndGetAddressOf()));
        Bstr name = ParameterOf(parameters.Get(), u"filename");
        if (name.Get())
            return name;
    }
    if (!contentType)
        return Bstr();
    const auto parsed = mime::Make<IKVBMessageContentType>(CLSID_KVBMessageContentType);
    ThrowIfFailed(parsed->Parse(contentType));
    ComPtr<IKVBMessageParameters> parameters;
    ThrowIfFailed(parsed->get_Parameters(parameters.ReleaseAndGetAddressOf()));
    return ParameterOf(parameters.Get(), u"name");
}

bool IsMatchingAttachment(IKVBMessagePart* part, BSTR contentType, const std::optional<std::string>& mask) {
    // A part without a name is not an attachment even when there is no mask, which is what keeps
    // an ordinary text body in place.
    const Bstr name = AttachmentNameOf(part, contentType);
    if (!name.Get())
        return false;
    if (!mask)
        return true;
    // The mask is compared with the decoded name; if decoding yields nothing, the name as it
    // stands in the header is used.
    const auto charset = mime::Make<IKVBHeaderCharset>(CLSID_KVBHeaderCharset);
    Bstr decoded;
    charset->Parse(name.Get(), decoded.ReleaseAndGetAddressOf());
    const Bstr& compared = decoded.Get() && SysStringLen(decoded.Get()) > 0 ? decoded : name;
    return MatchesMask(WideToAnsi(compared.View()), mask);
}

// Takes the matching uuencoded blocks out of part's body; whether it did.
bool RemoveUUEncodedBlocks(IKVBMessagePart* part, const std::optional<std::string>& mask) {
    ComPtr<IKVBDataObject> body;
    ThrowIfFailed(part->get_Body(body.ReleaseAndGetAddressOf()));
    if (!body)
        return false;
    std::optional<std::string> kept;
    {
        // The scope closes the access to the old body before that body is replaced. The kept text
        // is a string of its own and outlives the view.
        CKVBDataObjectAccess access;
        ThrowIfFailed(access.Open(body.Get()));
        kept = WithoutUUEncodedBlocks(access.View(), mask);
    }
    if (!kept)
        return false;
    ComPtr<IKVBDataObject> replaced;
    // The shortened text goes into a new data object, so the old one is not written to.
    ThrowIfFailed(KVBCreateDataObjectFromBytes(*kept, VT_UI1, replaced.ReleaseAndGetAddressOf()));
    ThrowIfFailed(part->put_Body(replaced.Get()));
    return true;
}

WalkResult Walk(IKVBMessagePart* entity, const std::optional<std::string>& mask, int depth);

// What happens to one child: removed, changed in place, or left.
enum class ChildOutcome { Left, Changed, Removed };

ChildOutcome WalkChild(IKVBMessagePart* child, const std::optional<std::string>& mask, int depth) {
    const Bstr contentType = mime::ContentTypeOf(child);
    if (!contentType.Get())
        return RemoveUUEncodedBlocks(child, mask) ? ChildOutcome::Changed : ChildOutcome::Left;
    const mime::TypeCodes codes = mime::CodesOf(contentType.Get());
    if (codes.type == kKVBTypeText) {
        // The name is tested first: a named text part goes whole, and only one that stays has its
        // body searched for uuencoded blocks.
        if (IsMatchingAttachment(child, contentType.Get(), mask))
            return ChildOutcome::Removed;
        return RemoveUUEncodedBlocks(child, mask) ? ChildOutcome::Changed : ChildOutcome::Left;
    }
    if (codes.type == kKVBTypeMultipart) {
        // Alternatives and related parts are one body; deeper levels than the MIME library splits
        // stay as they are.
        if (codes.subtype == kKVBSubTypeAlternative || codes.subtype == kSubTypeRelated ||
            depth + 1 >= kKVBMaxPartNesting)
            return ChildOutcome::Left;
        // An inner multipart that loses all its parts is removed itself, so no empty container
        // stays behind.
        const WalkResult inner = Walk(child, mask, depth + 1);
        if (inner.everyPartRemoved)
            return ChildOutcome::Removed;
        if (!inner.rebuilt)
            return ChildOutcome::Left;
        // Puts the reassembled content back into the child, so that the level above includes the
        // change when it is assembled.
        ThrowIfFailed(child->ParseObject(inner.rebuilt.Get()));
        return ChildOutcome::Changed;
    }
    return IsMatchingAttachment(child, contentType.Get(), mask) ? ChildOutcome::Removed : ChildOutcome::Left;
}

WalkResult Walk(IKVBMessagePart* entity, const std::optional<std::string>& mask, int depth) {
    const ComPtr<IKVBMessageParts> parts = mime::ChildrenOf(entity);
    LONG count = 0;
    ThrowIfFailed(parts->get_PartsCount(&count));
    LONG removed = 0;
    bool changed = false;
    for (LONG at = 0; at < count; ++at) {
        ComPtr<IKVBMessagePart> child;
        // The index counts the original parts, and each removal moves the later ones down. With
        // four parts and the second and third removed, the turns ask for positions 0, 1, 1 and 1.
        ThrowIfFailed(parts->get_Part(at - removed, child.ReleaseAndGetAddressOf()));
        if (!child)
            break;
        switch (WalkChild(child.Get(), mask, depth)) {
        case ChildOutcome::Removed:
            ThrowIfFailed(parts->RemovePart(at - removed));
            ++removed;
            changed = true;
            break;
        case ChildOutcome::Changed:
            changed = true;
            break;
        case ChildOutcome::Left:
            break;
        }
    }
    WalkResult result;
    // Tested before changed, because removals set that too and there would be nothing left to
    // assemble. A result with neither member set means the entity was left as it was.
    if (removed >= count)
        result.everyPartRemoved = true;
    else if (changed)
        result.rebuilt = mime::Assembled(parts.Get());
    return result;
}

} // namespace

std::optional<std::string> WithoutUUEncodedBlocks(std::string_view text,
                                                  const std::optional<std::string>& mask) {
    // Text up to keptFrom has been dealt with, either copied to out or cut; searchFrom is where
    // the next begin line is looked for. Without a cut the function returns nullopt, which lets
    // the caller leave the body alone.
    std::string out;
    std::size_t keptFrom = 0;
    std::size_t searchFrom = 0;
    bool removed = false;
    EndFinder ends(text);
    for (;;) {
        const std::size_t begin = text.find(kBegin, searchFrom);
        // The length test keeps the fixed look-ahead below within the text: its last byte is mode
        // + 4, which is begin + 10. Later hits would be nearer the end still, so the loop can
        // stop.
        if (begin == std::string_view::npos || text.size() - begin < kShortestBeginLine)
            break;
        const std::size_t mode = begin + kBegin.size();
        if (text[mode] != ' ' || !IsDigit(text[mode + 1]) || !IsDigit(text[mode + 2]) ||
            !IsDigit(text[mode + 3]) || text[mode + 4] != ' ')
            break;
        const std::size_t nameStart = SkipBlanks(text, mode + 5);
        std::size_t nameEnd = nameStart;
        while (nameEnd < text.size() && !IsBlank(text[nameEnd]) && text[nameEnd] != '\r' &&
               text[nameEnd] != '\n')
            ++nameEnd;
        const std::string_view name = text.substr(nameStart, nameEnd - nameStart);
        // Moved past this "\nbegin" before the tests that continue, or the next turn would find
        // the same line again.
        searchFrom = mode;
        if (name.empty() || !MatchesMask(name, mask))
            continue;
        // The search may start at the LF that ends the begin line, so a block without data lines
        // is found as well.
        const std::size_t end = ends.From(SkipBlanks(text, nameEnd));
        if (end == std::string_view::npos)
            continue;
        // The line end before the block belongs to the line before it.
        out.append(text.substr(keptFrom, begin + 1 - keptFrom));
        // The cut runs through the end line's LF, or to the end of the text if there is none:
        // "a\nbegin 644 x\nM\nend\nb" becomes "a\nb". If another block follows at once, its begin
        // + 1 equals keptFrom and the piece copied between them is empty.
        const std::size_t lineEnd = text.find('\n', end + kEnd.size());
        keptFrom = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
        // The end line's LF may open the next begin line.
        searchFrom = lineEnd == std::string_view::npos ? text.size() : lineEnd;
        removed = true;
    }
    if (!removed)
        return std::nullopt;
    // What follows the last block removed, including begin lines that were passed over after it.
    out.append(text.substr(keptFrom));
    return out;
}

// Only the parts below the given one can be removed; its own name is not tested. Its children are
// walked at depth 0.
WalkResult RemoveAttachments(IKVBMessagePart* part, const std::optional<std::string>& mask) {
    return Walk(part, mask, 0);
}

} // namespace vlm::attachments
