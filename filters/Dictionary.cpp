/*
 * Checks a text against the lines of a dictionary, by a prepared word set, by regular expressions
 * or by a plain comparison, or just tests it for emptiness. BuildStaticSet prepares the set; Load
 * supplies the lines, either the typed text or a file's bytes, and Match takes them from there.
 * File bytes and compiled expressions are kept between calls in kept_ and compiled_, with
 * fileReads_ telling when the second no longer fits the first. Lines loaded from a file point into
 * kept_, so they last only until a later Load replaces it or ForgetFile drops it.
 */
#include "filters/Dictionary.h"

#include "framework/search/SearchPattern.h"
#include "framework/text/BstrText.h"
#include "framework/text/CaseFold.h"
#include "framework/text/TextFunctions.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// text is what KVBDictionaryActionText returns; word is the wording used in the debugger's flags
// trace.
struct ActionNames {
    const char* text;
    const char* word;
};

// By action number; 0 has neither.
constexpr ActionNames kActionNames[] = {
    {"", ""},
    {"Equals String", "Equals string"},
    {"Contains String", "Contains string"},
    {"Begin With String", "Begin with string"},
    {"End With String", "End with string"},
    {"Empty String", "Check empty"},
    {"Contains All Words From String", "Contains all words from string"},
    {"Contains Any Word From String", "Contains any word from string"},
};
constexpr int kActionCount = static_cast<int>(std::size(kActionNames));

constexpr LONG kActionOfPosition[kKVBDictionaryActionPositions] = {5, 1, 2, 3, 4, 6, 7};
// The inverse of the table above: position 5 holds action 6, and entry 6 here is 5. Action 0 has
// no position of its own and shares 0 with action 5. A change to one table needs the same change
// in the other.
constexpr int kPositionOfAction[] = {0, 1, 2, 3, 4, 0, 5, 6};

// The word delimiters of the word actions; neither byte occurs inside a multibyte character.
constexpr std::string_view kWordDelimiters = "\t ";

// Case folds as framework/text/CaseFold.h says; an empty needle is in every text.
bool Contains(std::string_view text, std::string_view needle, bool matchCase) {
    return vlm::TextFind(text, needle, matchCase).has_value();
}

// Calls word(view) for each run of non-delimiters of line until it answers false; returns whether
// every call answered true, and counts the words seen.
template <class Fn> bool EachWord(std::string_view line, int& words, Fn&& word) {
    words = 0;
    size_t at = line.find_first_not_of(kWordDelimiters);
    while (at != std::string_view::npos) {
        // The last word has no delimiter after it, so npos is cut to the line's length. In "red
        // car" the words are at 0 to 3 and 5 to 8, and the search from 8 then ends the loop.
        const size_t end = std::min(line.find_first_of(kWordDelimiters, at), line.size());
        ++words;
        if (!word(line.substr(at, end - at)))
            return false;
        at = line.find_first_not_of(kWordDelimiters, end);
    }
    return true;
}

// The dictionary line is the pattern and text is what gets searched: Contains asks whether the
// text holds the line, not the reverse. A blank line therefore matches every text under Contains,
// but none under the two word actions.
bool LineSatisfies(KVBDictionaryAction action, std::string_view text, std::string_view line, bool matchCase) {
    switch (action) {
    case KVBDictionaryAction::Equals:
        return vlm::TextEqual(text, line, matchCase);
    case KVBDictionaryAction::Contains:
        return Contains(text, line, matchCase);
    case KVBDictionaryAction::BeginWith:
        return vlm::TextPrefix(text, line, matchCase).has_value();
    case KVBDictionaryAction::EndWith:
        return vlm::TextSuffix(text, line, matchCase).has_value();
    case KVBDictionaryAction::AllWords: {
        int words = 0;
        const bool all =
            EachWord(line, words, [&](std::string_view w) { return Contains(text, w, matchCase); });
        // EachWord also answers true for a line without words; the count keeps such a line from
        // matching every text.
        return all && words > 0;
    }
    case KVBDictionaryAction::AnyWord: {
        int words = 0;
        // Turned round: the callback goes on while words are missing, so EachWord answers false
        // exactly when one was found. A line without words gives no match.
        return !EachWord(line, words, [&](std::string_view w) { return !Contains(text, w, matchCase); });
    }
    default:
        return false;
    }
}

// Calls test(line) for each dictionary line, read through one line buffer, until it answers true.
template <class Fn> bool AnyLine(std::string_view dictionary, Fn&& test) {
    // The view passed to test points into the one buffer that the next line overwrites, so test
    // must copy whatever it wants to keep.
    CKVBTextCursor cursor;
    cursor.Attach(dictionary.data(), static_cast<int>(std::min<size_t>(dictionary.size(), INT_MAX)));
    char line[kKVBDictionaryLineBuffer];
    while (!cursor.AtEnd()) {
        // Reset on each pass, because ReadLine takes the buffer's size in n and leaves the line's
        // length there.
        int n = kKVBDictionaryLineBuffer;
        cursor.ReadLine(line, &n);
        if (test(std::string_view(line, n)))
            return true;
    }
    return false;
}

// Does nothing without a debugger, so the bad-expression path in Match can call it
// unconditionally.
void WriteLine(IKVBDebugger* debugger, const std::string& caption, const std::string& value) {
    if (debugger)
        debugger->WriteLog(KVBBstrText(caption + ": " + value).Get(), kKVBLogPlain, nullptr);
}

} // namespace

const char* KVBDictionaryActionText(LONG flags) {
    const int action = static_cast<int>(flags & KVBDictionaryActionMask);
    return action < kActionCount ? kActionNames[action].text : "";
}

LONG KVBDictionaryActionOfPosition(int position) {
    // A position outside the list, such as -1 for no selection, falls back to the Empty action.
    return position >= 0 && position < kKVBDictionaryActionPositions
               ? kActionOfPosition[position]
               : static_cast<LONG>(KVBDictionaryAction::Empty);
}

int KVBDictionaryPositionOfAction(LONG flags) {
    const int action = static_cast<int>(flags & KVBDictionaryActionMask);
    return action < static_cast<int>(std::size(kPositionOfAction)) ? kPositionOfAction[action] : 0;
}

void CKVBDictionary::BuildStaticSet(const char* typed, LONG flags) {
    // Emptied before the flag is looked at, so switching static words off leaves no old keys
    // behind.
    staticWords_.RemoveAll();
    if (!(flags & KVBDictionaryStaticWords) || !typed)
        return;
    const bool matchCase = flags & KVBDictionaryMatchCase;
    CKVBTextCursor cursor;
    cursor.Attach(typed);
    char line[kKVBDictionaryLineBuffer];
    while (!cursor.AtEnd()) {
        int n = kKVBDictionaryLineBuffer;
        cursor.ReadLine(line, &n);
        // Blank lines make no key, so an empty text is never found in the set.
        if (n == 0)
            continue;
        if (matchCase) {
            staticWords_.Insert(line, static_cast<ULONG>(n));
        } else {
            // Keys are folded here and the text is folded in HasStaticWord, so "Work" and "WORK"
            // meet in the same key.
            const std::string key = vlm::FoldedText(std::string_view(line, static_cast<size_t>(n)));
            staticWords_.Insert(key.c_str(), static_cast<ULONG>(key.size()));
        }
    }
}

// Looks the whole text up as one key, so it must equal a line and not merely contain one. FindNode
// takes a null-ended string: a text of "ab", a null byte and "c" would be looked up as "ab", hence
// the test first. matchCase must be the setting the set was built with, or folded and unfolded
// keys are compared.
bool CKVBDictionary::HasStaticWord(std::string_view text, bool matchCase) const {
    // A key is a line without null bytes.
    if (text.find('\0') != std::string_view::npos)
        return false;
    const std::string key = matchCase ? std::string(text) : vlm::FoldedText(text);
    return staticWords_.FindNode(key.c_str()) != nullptr;
}

// fileReads_ is not set back, so the next read gets a number that no earlier compiled lines carry.
void CKVBDictionary::ForgetFile() {
    kept_.reset();
    compiled_ = {};
}

// Device and inode tell apart a file that was put in place under the same path, even when size and
// time agree.
bool CKVBDictionary::IsKept(const std::string& path, const struct stat& info) const {
    return kept_ && kept_->path == path && kept_->device == info.st_dev && kept_->inode == info.st_ino &&
           kept_->size == info.st_size && kept_->modified.tv_sec == info.st_mtim.tv_sec &&
           kept_->modified.tv_nsec == info.st_mtim.tv_nsec;
}

// Without the file flag out.lines is simply a view of typed, which must outlive it. With the flag
// the first line of typed is the path and further lines are ignored.
bool CKVBDictionary::Load(std::string_view typed, LONG flags, KVBDictionaryText& out,
                          KVBDictionaryFileError& error) {
    if (!(flags & KVBDictionaryFile)) {
        out.lines = typed;
        return true;
    }
    out.lines = {};
    error.path.assign(typed.substr(0, std::min(typed.find_first_of("\r\n"), typed.size())));
    // A path cut at a null byte would name another file.
    if (error.path.find('\0') != std::string::npos) {
        error.step = KVBDictionaryFileError::Step::Open;
        error.code = ENOENT;
        return false;
    }
    int fd;
    // Without blocking: a FIFO with no writer would hold the check for good.
    while ((fd = ::open(error.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) < 0 && errno == EINTR) {
    }
    if (fd < 0) {
        error.step = KVBDictionaryFileError::Step::Open;
        error.code = errno;
        return false;
    }
    struct stat info {};
    int code = 0;
    // Asks about the open descriptor rather than the path, so the checks concern the very file
    // that is read. Directories are tested before the general regular-file test to get their own
    // error code.
    if (::fstat(fd, &info) != 0)
        code = errno;
    else if (S_ISDIR(info.st_mode))
        code = EISDIR;
    // Only a regular file has a size to read; a device or a FIFO could give bytes without end.
    else if (!S_ISREG(info.st_mode))
        code = EINVAL;
    else if (info.st_size > kKVBDictionaryFileLimit)
        code = EFBIG;
    else if (!IsKept(error.path, info)) {
        // Drops the old bytes before reading. If the read fails, the entry has no path yet and is
        // discarded below.
        kept_.emplace();
        if (kept_->bytes.AppendFile(fd, static_cast<int>(info.st_size)) < 0) {
            // Taken before close, which may change errno.
            code = errno;
        } else {
            kept_->path = error.path;
            kept_->device = info.st_dev;
            kept_->inode = info.st_ino;
            kept_->size = info.st_size;
            kept_->modified = info.st_mtim;
            // Counts completed reads; CompiledLinesOf compares this number to see that its
            // expressions belong to older bytes.
            ++fileReads_;
        }
    }
    ::close(fd);
    if (code != 0) {
        // After a failed check or read nothing is kept, so the next Load reads the file afresh. A
        // failed open has returned earlier and leaves kept_ as it was.
        kept_.reset();
        error.step = KVBDictionaryFileError::Step::Read;
        error.code = code;
        return false;
    }
    out.lines = std::string_view(kept_->bytes.Data(), static_cast<size_t>(kept_->bytes.Length()));
    return true;
}

std::vector<vlm::CompiledExpression>& CKVBDictionary::CompiledLinesOf(std::string_view dictionary,
                                                                      const CKVBSearchPattern& pattern) {
    // Recognises the view that Load gave out by its address and length. A copy of the same bytes
    // counts as typed text.
    const bool fromFile = kept_ && !dictionary.empty() && dictionary.data() == kept_->bytes.Data() &&
                          dictionary.size() == static_cast<size_t>(kept_->bytes.Length());
    // A file is compared by its read number, which avoids comparing its bytes, and typed text is
    // compared in full. The syntax options belong to the key because the same line compiles
    // differently under others.
    const bool same = compiled_.fromFile == fromFile && compiled_.syntax == pattern.SyntaxOptions() &&
                      (fromFile ? compiled_.fileRead == fileReads_ : compiled_.typed == dictionary);
    if (!same) {
        compiled_.fromFile = fromFile;
        compiled_.fileRead = fileReads_;
        compiled_.typed.assign(fromFile ? std::string_view() : dictionary);
        compiled_.syntax = pattern.SyntaxOptions();
        // Only clears the list; Match fills the slots again as it reaches the lines.
        compiled_.lines.clear();
    }
    return compiled_.lines;
}

// The modes have a fixed precedence: static words, then regular expressions, then the action in
// flags. With static words the dictionary argument is not read, since BuildStaticSet has already
// taken its lines; the Empty action ignores it too.
KVBDictionaryMatch CKVBDictionary::Match(std::string_view text, LONG flags, std::string_view dictionary,
                                         IUnknown* properties, IKVBDebugger* debugger,
                                         KVBBadExpression onBadExpression) {
    KVBDictionaryMatch result;
    // An empty view may have no address; the expression search needs one.
    if (!text.data())
        text = std::string_view("", 0);
    const bool matchCase = flags & KVBDictionaryMatchCase;
    const KVBDictionaryAction action = KVBDictionaryActionOf(flags);
    std::string words;

    if (flags & KVBDictionaryStaticWords) {
        result.matched = HasStaticWord(text, matchCase);
    } else if (flags & KVBDictionaryRegExp) {
        CKVBSearchPattern pattern(properties, "RegexpFlags", true, true);
        if (debugger)
            WriteLine(debugger, "Flags",
                      "RegExp" + vlm::SearchFlagNames(pattern.Flags(), pattern.MatchOptions(),
                                                      pattern.SyntaxOptions()));
        std::vector<vlm::CompiledExpression>& compiled = CompiledLinesOf(dictionary, pattern);
        size_t number = 0;
        result.matched = AnyLine(dictionary, [&](std::string_view line) {
            // Counts each line, including those that fail to compile, so a line's number stays its
            // slot in compiled.
            const size_t at = number++;
            bool hit = false;
            vlm::RegexpError error;
            const bool ran = vlm::CatchRegexpErrors(
                [&] {
                    vlm::CompiledExpression expression =
                        at < compiled.size() ? compiled[at] : vlm::CompiledExpression();
                    // A slot is empty when its line was not reached before or did not compile. A
                    // bad expression is thus compiled again, and reported again, in each check
                    // that reaches it.
                    if (expression.Empty()) {
                        expression = pattern.CompileExpression(line);
                        if (at < kKVBDictionaryCompiledLines) {
                            compiled.resize(std::max(compiled.size(), at + 1));
                            compiled[at] = expression;
                        }
                    }
                    boost::cmatch results;
                    hit = pattern.Match(expression, text.data(), text.data() + text.size(), results);
                },
                error);
            if (ran)
                return hit;
            // Keeps the first limit error only, with a copy of its expression, as line lies in
            // AnyLine's buffer.
            if (error.limit && !result.limit.limit) {
                result.limit = error;
                result.limit.expression.assign(line);
            }
            WriteLine(debugger, error.title, error.message);
            if (onBadExpression == KVBBadExpression::EndCheck) {
                result.ended = true;
                // Answering true is the way to stop AnyLine, which then reports a match; the ended
                // test after the loop turns that into no match.
                return true;
            }
            // Otherwise a bad expression counts as a line that does not match, and the next line
            // is tried.
            return false;
        });
        if (result.ended)
            result.matched = false;
    } else if (action == KVBDictionaryAction::Empty) {
        result.matched = text.empty();
    } else {
        result.matched = AnyLine(
            dictionary, [&](std::string_view line) { return LineSatisfies(action, text, line, matchCase); });
    }

    if (debugger) {
        if (!(flags & (KVBDictionaryStaticWords | KVBDictionaryRegExp)) &&
            action != KVBDictionaryAction::None && static_cast<int>(action) < kActionCount)
            words = kActionNames[static_cast<int>(action)].word;
        // Gives for example "Contains string, NoCase", or just "NoCase" for static words with
        // another action than Empty. Emptiness does not depend on case, so the Empty action gets
        // no case word.
        if (action != KVBDictionaryAction::Empty) {
            if (!words.empty())
                words += ", ";
            words += matchCase ? "MatchCase" : "NoCase";
        }
        result.flagsTrace = std::move(words);
    }
    return result;
}
