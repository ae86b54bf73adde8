// CKVBDictionary: what the dictionary filter and the dictionary condition share: their settings word,
// the dictionary text or the file it names, the static word set and the match of one text against
// the dictionary's lines.
//
// Dictionary text: 8-bit lines ended by LF; every CR is dropped wherever it stands, a last line needs
// no LF and a final LF adds no empty line. A line keeps its first kKVBDictionaryLineBytes bytes (the
// rest of a longer one is skipped) and is an entry exactly as written: blanks count, an empty line is
// an entry. For the word actions a line is a list of words split by runs of TAB and blank.
//
// Match, in this order of precedence:
// - StaticWordDictionary: the whole text is looked up in the static set (the typed lines, empty ones
//   skipped, built only by BuildStaticSet); the action, RegExp and the dictionary are not read.
// - RegExp: each line is an expression searched for in the text (RegexpFlags decide; a word without a
//   mode bit searches); the first hit wins. An expression that does not compile is traced and, as the
//   caller chooses, skipped or ends the check.
// - otherwise the action over the lines; the first line that satisfies it wins. Empty (5) tests the
//   text only; actions 0 and 8 to 15 never match.
// Without MatchCase, ASCII letters compare alike. Cost: one pass over the dictionary per check,
// each line tested against the text (substring tests are length of text times length of line).
// RegExp lines are compiled once for each read of the file, or for each typed text and flag word,
// and kept for the following checks; a line that does not compile is compiled, and fails, anew.
// Not synchronised: one instance belongs to one component object.
#pragma once

#include "framework/interfaces/DebuggerInterface.h"
#include "framework/search/RegexpFlags.h"
#include "framework/search/SearchPattern.h"
#include "framework/text/StringToULong.h"
#include "framework/text/TextBuffer.h"
#include "platform/com/Types.h"
#include "platform/com/Unknown.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

// Bits of the settings word (the descriptor's Flags).
inline constexpr LONG KVBDictionaryActionMask = 0x0000000F;
// The page's "met" radio button; it does not change the result.
inline constexpr LONG KVBDictionaryCriterionMet = 0x00000010;
// The result is negated (by the component).
inline constexpr LONG KVBDictionaryCriterionNotMet = 0x00000020;
inline constexpr LONG KVBDictionaryMatchCase = 0x00000040;
inline constexpr LONG KVBDictionaryRegExp = 0x00000080;
// The first line of the typed text names the file that holds the dictionary.
inline constexpr LONG KVBDictionaryFile = 0x00000400;
// The component's field or source, in bits 16 to 19.
inline constexpr LONG KVBDictionaryFieldMask = 0x000F0000;
inline constexpr int KVBDictionaryFieldShift = 16;
inline constexpr LONG KVBDictionaryStaticWords = 0x01000000;

enum class KVBDictionaryAction : LONG {
    None = 0,
    Equals = 1,
    Contains = 2,
    BeginWith = 3,
    EndWith = 4,
    Empty = 5,
    AllWords = 6,
    AnyWord = 7,
};

// A line keeps this many bytes: the lines are read into one 4096-byte buffer with its terminator,
// so that a check never copies the dictionary.
inline constexpr int kKVBDictionaryLineBuffer = 4096;
inline constexpr int kKVBDictionaryLineBytes = kKVBDictionaryLineBuffer - 1;
// The largest dictionary file read: the text buffer counts its bytes in an int (with a terminator).
inline constexpr LONG kKVBDictionaryFileLimit = 0x7FFFFFFE;
// The RegExp lines kept compiled: a compiled expression takes a kilobyte or more, so the lines past
// these are compiled for each check, as they always were, and memory stays bounded.
inline constexpr std::size_t kKVBDictionaryCompiledLines = 16384;

// The action in bits 0 to 3 of flags.
inline KVBDictionaryAction KVBDictionaryActionOf(LONG flags) {
    return static_cast<KVBDictionaryAction>(flags & KVBDictionaryActionMask);
}
// The trace's "Action" text ("Equals String" ...), empty for actions 0 and 8 to 15.
const char* KVBDictionaryActionText(LONG flags);

// The page's action list: position 0 "Empty", 1 to 4 actions 1 to 4, 5 and 6 actions 6 and 7.
inline constexpr int kKVBDictionaryActionPositions = 7;
// The action of a list position; Empty (5) for a position outside the list.
LONG KVBDictionaryActionOfPosition(int position);
// The list position of the action in bits 0 to 3 of flags; actions 0 and 8 to 15 show as "Empty".
int KVBDictionaryPositionOfAction(LONG flags);

// A dictionary file that could not be read.
struct KVBDictionaryFileError {
    enum class Step { Open, Read };
    Step step = Step::Open;
    std::string path;
    // errno of the failing call: EISDIR for a folder, EINVAL for anything else but a regular file,
    // EFBIG beyond kKVBDictionaryFileLimit.
    int code = 0;
};

// The dictionary a check reads: the typed text itself, or a file's bytes the CKVBDictionary holds.
struct KVBDictionaryText {
    std::string_view lines;
};

// What a bad expression does in RegExp mode.
enum class KVBBadExpression { TryNextLine, EndCheck };

struct KVBDictionaryMatch {
    bool matched = false;
    // An expression ended the check (KVBBadExpression::EndCheck): no match, and no negation either.
    bool ended = false;
    // The value of the "Flags" trace line, built only with a debugger: the action's word and ", "
    // (actions 1 to 7, after no static or RegExp test), then "MatchCase" or "NoCase" unless the
    // action is Empty ("Equals string, NoCase", "Check empty", "NoCase").
    std::string flagsTrace;
    // The first expression Boost gave up on (its limit set, with the expression), for the component's
    // limit log; limit stays false when none did.
    vlm::RegexpError limit;
};

class CKVBDictionary {
public:
    // Empties the static word set, then, with StaticWordDictionary in flags, fills it with the lines
    // of typed (up to its first null byte; no placeholder expansion, no file), empty lines skipped,
    // lower-cased unless MatchCase; a repeated line replaces the earlier entry.
    void BuildStaticSet(const char* typed, LONG flags);

    // The dictionary of typed (placeholders already expanded): typed itself without DictionaryFile;
    // with it, the whole content of the file that typed's first line (the bytes before the first CR
    // or LF) names, a relative path taken from the current directory. False, with an empty
    // dictionary and error filled, when the file cannot be opened or read. The file's bytes are kept
    // (out.lines views them until the next Load) and read again only when the path, the file (device
    // and inode), its size or its modification time differ: a large file is not read per message.
    bool Load(std::string_view typed, LONG flags, KVBDictionaryText& out, KVBDictionaryFileError& error);
    // Drops the kept file and the compiled lines, so the next Load reads it: each rule-set run starts
    // from the file as it is.
    void ForgetFile();

    // The test of text against dictionary under flags, without negation (the caller applies
    // CriterionNotMet unless the result ended). properties are the component's custom properties
    // (RegexpFlags is read, and created as 0 when missing, in RegExp mode only). With a debugger:
    // the RegExp line "Flags: RegExp" and the pattern's flag names before the loop, and the error line
    // of a bad expression ("Error in regular expression: " and the library's text).
    KVBDictionaryMatch Match(std::string_view text, LONG flags, std::string_view dictionary,
                             IUnknown* properties, IKVBDebugger* debugger,
                             KVBBadExpression onBadExpression = KVBBadExpression::TryNextLine);

    // The entries of the static word set.
    int StaticWordCount() const { return staticWords_.Count(); }

private:
    // The file the kept bytes were read from, as fstat saw it then.
    struct KeptFile {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        CKVBTextBuffer<256> bytes;
    };

    // The RegExp lines of one dictionary under one set of syntax options: the kept file's bytes of
    // one read (fileRead), or a typed text.
    struct CompiledLines {
        bool fromFile = false;
        std::uint64_t fileRead = 0;
        std::string typed;
        KVBSyntaxOptions syntax{};
        // By line number; an empty expression is a line not reached yet or one that did not compile.
        std::vector<vlm::CompiledExpression> lines;
    };

    bool HasStaticWord(std::string_view text, bool matchCase) const;
    bool IsKept(const std::string& path, const struct stat& info) const;
    // The compiled lines for dictionary under pattern's options, emptied when they were kept for
    // another dictionary or other options.
    std::vector<vlm::CompiledExpression>& CompiledLinesOf(std::string_view dictionary,
                                                          const CKVBSearchPattern& pattern);

    tStringToULong staticWords_;
    std::optional<KeptFile> kept_;
    // Counts the file's reads, so that lines compiled from earlier bytes are never taken for the new.
    std::uint64_t fileReads_ = 0;
    CompiledLines compiled_;
};
