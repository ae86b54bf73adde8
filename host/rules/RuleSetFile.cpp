/*
 * Loads a rule set from component text, checks the load by having the loaded object write itself
 * back as text, and copies or saves rule sets through that same text form. LoadRuleSetFile reads
 * the file, tests its block shape and hands the text to LoadText, which CopyRuleSet shares.
 * LoadText looks for malformed class ids before the loader runs, then for missing blocks, loader
 * reports and iterators that cannot loop. The caller's pointer is set only after these checks
 * pass; a rule set that fails late is unlinked before it is released.
 */
#include "host/rules/RuleSetFile.h"

#include "framework/persistence/PersistTextStream.h"
#include "framework/text/TextFunctions.h"
#include "host/rules/BlockProblems.h"
#include "host/rules/ComponentTextLines.h"
#include "host/rules/ComponentTextStream.h"
#include "host/rules/FileText.h"
#include "host/rules/KnownCustomSettings.h"
#include "host/rules/NumberedSettings.h"
#include "host/rules/SettingWarnings.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ErrorText.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Registry.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

namespace vlm::host {

namespace {

// The class id of each "component" header line of text, one entry per block.
std::vector<std::string> BlockClasses(std::string_view text) {
    std::vector<std::string> classes;
    ComponentTextLines lines(text);
    for (std::string line; lines.Next(line);) {
        if (!IsComponentHeader(line))
            continue;
        const std::size_t open = line.find('{');
        // Without a "{" open is npos, a search from there finds nothing, and the header adds no
        // entry.
        const std::size_t close = line.find('}', open);
        if (open != std::string::npos && close != std::string::npos)
            classes.push_back(line.substr(open, close - open + 1));
    }
    return classes;
}

// The class ids of the blocks of before that after lacks (counted per class id), in the order of
// before: what a load left out.
std::vector<std::string> MissingBlocks(std::string_view before, std::string_view after) {
    // Counts, not mere presence, since a class can have several blocks: with A, B, A before and A,
    // B after, the first A uses up the count of 1 and the second is reported.
    std::map<std::string, std::size_t> kept;
    for (std::string& clsid : BlockClasses(after))
        ++kept[std::move(clsid)];
    std::vector<std::string> missing;
    for (std::string& clsid : BlockClasses(before)) {
        std::size_t& there = kept[clsid];
        if (there > 0)
            --there;
        else
            missing.push_back(std::move(clsid));
    }
    return missing;
}

SystemClassProbe systemClassProbe = nullptr;

// A file of typing errors would bury the first ones under hundreds of lines; the rest are counted.
constexpr std::size_t kListedProblems = 20;

// Why a header's class text is no class id at all, which stops the loader at its block; empty when it
// is one.
std::string MalformedClass(const std::string& classText) {
    CLSID clsid;
    if (classText.empty())
        return "the component header names no class id";
    if (FAILED(CLSIDFromString(AnsiToWide(classText).c_str(), &clsid)))
        return "the class id " + classText +
               " is malformed (32 hex digits as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})";
    return {};
}

// Why objects of the class named by a header's class text cannot be made, in words; empty when they
// can.
std::string ClassProblem(const std::string& classText) {
    if (std::string malformed = MalformedClass(classText); !malformed.empty())
        return malformed;
    CLSID clsid;
    // hr carries the first failure down: each step runs only if the one before it succeeded, so
    // the codes tested below belong to the step that failed.
    HRESULT hr = CLSIDFromString(AnsiToWide(classText).c_str(), &clsid);
    ComPtr<IClassFactory> factory;
    if (SUCCEEDED(hr))
        hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid,
                              reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()));
    // An instance is really made, and released on return, because a class can hand out its factory
    // and still fail to create objects.
    ComPtr<IUnknown> object;
    if (SUCCEEDED(hr))
        hr = factory->CreateInstance(nullptr, IID_IUnknown,
                                     reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
    // When RegistryProblem has no words for it, the code falls through to the general error text
    // at the end.
    if (hr == REGDB_E_READREGDB) {
        if (std::string problem = RegistryProblem(); !problem.empty())
            return problem;
    }
    if (hr == REGDB_E_CLASSNOTREG) {
        if (systemClassProbe && !systemClassProbe(clsid))
            return "no component of this system has the class id " + classText;
        return "class " + classText + " is not registered (velmora register registers the libraries)";
    }
    return FAILED(hr) ? "class " + classText + ": " + ErrorText(hr) : std::string();
}

// ClassProblem, asked once per class text.
ClassProblemOf CachedClassProblem() {
    // The map sits behind a shared_ptr so that copies of the function share its answers. An empty
    // answer is kept too: try_emplace tells a new key from a known one, so a class that works is
    // created once, however many blocks name it.
    return [known = std::make_shared<std::map<std::string, std::string>>()](const std::string& classText) {
        const auto [found, added] = known->try_emplace(classText);
        if (added)
            found->second = ClassProblem(classText);
        return found->second;
    };
}

// The error line of problems ("line N: WHY"): one follows the path, several follow a count of what
// they are, a line each.
std::string Refusal(const std::string& path, const std::vector<std::string>& problems,
                    const std::string& what) {
    if (problems.size() == 1)
        return path + " " + problems.front();
    std::string error = path + ": " + std::to_string(problems.size()) + " " + what + ":";
    for (std::size_t i = 0; i < std::min(problems.size(), kListedProblems); ++i)
        error += "\n  " + problems[i];
    // With 23 problems the first line counts 23, 20 are listed and the last line says "and 3
    // more".
    if (problems.size() > kListedProblems)
        error += "\n  and " + std::to_string(problems.size() - kListedProblems) + " more";
    return error;
}

// Loads text and answers the error line; saved receives the loaded rule set written again.
std::string LoadText(const std::string& path, const std::string& text, ComPtr<IKVBRuleArray>& rules,
                     std::string& saved) {
    // The loader stops at the first class id it cannot read; every block it would leave out is named.
    if (!UnmadeBlocks(text, MalformedClass).empty())
        return Refusal(path, UnmadeBlocks(text, CachedClassProblem()), "component blocks cannot load");
    // Only malformed ids have stopped the load so far. A well-formed class that cannot be made
    // shows up after the load, when the text written back lacks its block.
    ComPtr<IStream> stream = StreamOver(text);
    if (!stream)
        return "cannot load " + path + ": " + ErrorText(E_OUTOFMEMORY);
    // Must exist before GetComponentAt runs and until Texts is read below, as it gathers what the
    // loader reports in between.
    const LoaderReports reports;
    std::string header;
    ComPtr<IUnknown> object;
    const HRESULT hr = GetComponentAt(stream.Get(), header, object);
    if (hr == KVB_E_NESTINGTOODEEP)
        return path + " nests its components deeper than " + std::to_string(kKVBMaxComponentNesting) +
               " blocks";
    if (FAILED(hr))
        return "cannot load " + path + ": " + ErrorText(hr);
    // The call can succeed without making an object. The first class id in the header it read is
    // then asked for the reason, and a fixed phrase serves when there is none.
    if (!object) {
        const std::vector<std::string> classes = BlockClasses(header);
        const std::string problem = classes.empty() ? std::string() : ClassProblem(classes.front());
        return "cannot load " + path + ": " + (problem.empty() ? "its first block makes no object" : problem);
    }
    if (FAILED(QueryInterfaceTo(object.Get(), rules)))
        return path + " does not start with a rule set";
    // From here on rules is set, so an error returned below leaves the caller holding a loaded set
    // that it has to unlink.
    if (std::string error = RuleSetText(rules.Get(), saved); !error.empty())
        return error;
    // LostBlocks gives a reason for each block. If it finds none although a class count fell
    // short, the error gives the number missing and the first missing class instead.
    if (const std::vector<std::string> missing = MissingBlocks(text, saved); !missing.empty()) {
        if (const std::vector<std::string> lost = LostBlocks(text, saved, CachedClassProblem());
            !lost.empty())
            return Refusal(path, lost, "component blocks did not load");
        return path + ": " + std::to_string(missing.size()) +
               " of its component blocks did not load (a block of class " + missing.front() +
               " was not kept)";
    }
    // Comes after the block comparison, whose errors name the blocks; a report is used only when
    // no class count fell short, and then just the first one.
    if (!reports.Texts().empty())
        return path + " does not load whole: " + reports.Texts().front();
    if (const std::vector<std::string> bare = BareIterators(text, saved); !bare.empty())
        return Refusal(path, bare, "iterators cannot loop");
    return {};
}

} // namespace

// Stores a plain pointer without a lock, so call it before other threads can load rule sets. Null
// restores the behaviour without a probe.
void SetSystemClassProbe(SystemClassProbe probe) {
    systemClassProbe = probe;
}

std::string LoadRuleSetFile(const std::string& path, ComPtr<IKVBRuleArray>& rules,
                            std::vector<std::string>* warnings) {
    std::string text;
    if (const std::error_code error = ReadFileText(path, text))
        return "cannot read " + path + ": " + error.message();
    // The problem text starts with a verb because it follows the path directly, as in "PATH is cut
    // short: ...".
    if (std::string problem = BlockShapeProblem(text); !problem.empty())
        return path + " " + problem;
    ComPtr<IKVBRuleArray> loaded;
    std::string saved;
    std::string error = LoadText(path, text, loaded, saved);
    if (!error.empty()) {
        // A failed load may still have produced a rule set. Its rules and the array hold each
        // other, so letting go of loaded alone would not free them.
        if (loaded)
            UnlinkRules(loaded.Get());
        return error;
    }
    // Needs saved, so it can run only after a load that succeeded. Lines are appended; what the
    // caller's vector already held stays.
    if (warnings)
        for (std::string& warning : UnknownSettings(text, saved, IsKnownCustomSetting, NumberedSettingValues))
            warnings->push_back(path + " " + warning);
    rules = std::move(loaded);
    return {};
}

// Reads the text as a small state machine: depth counts the open blocks, and header is set only
// between a component header and its "{". header and closed double as flags, zero meaning unset,
// so this relies on lines being numbered from 1.
std::string BlockShapeProblem(std::string_view text) {
    ComponentTextLines lines(text);
    std::size_t depth = 0;
    std::size_t header = 0; // the line of a header whose "{" is still to come
    std::size_t closed = 0; // the line that closed the rule set's block
    bool started = false;
    for (std::string line; lines.Next(line);) {
        if (line.empty())
            continue;
        if (closed)
            return "goes on after its rule set's block ends (line " + std::to_string(closed) + "), at line " +
                   std::to_string(lines.Number());
        if (header) {
            if (line != "{")
                return "has a component header without its { at line " + std::to_string(header);
            header = 0;
            ++depth;
        } else if (IsComponentHeader(line)) {
            started = true;
            header = lines.Number();
        } else if (!started) {
            return "holds no component block";
        } else if (line == "{") {
            return "has a { that follows no component header at line " + std::to_string(lines.Number());
        } else if (line == "}" && --depth == 0) {
            // The decrement runs only for a "}" line and cannot wrap: past the first header depth
            // is at least 1, and once it is back at 0 the test of closed above returns first.
            closed = lines.Number();
        }
    }
    if (!started)
        return "holds no component block";
    // A header still waiting for its "{" counts as an open block: text that ends right after a
    // header inside two open blocks gives 2 + 1 = 3 not closed.
    if (const std::size_t open = depth + (header ? 1 : 0); open == 1)
        return "is cut short: its last block is not closed";
    else if (open > 1)
        return "is cut short: " + std::to_string(open) + " of its blocks are not closed";
    return {};
}

std::string RuleSetText(IKVBRuleArray* rules, std::string& text) {
    const HRESULT hr = SaveComponentText(rules, text);
    return FAILED(hr) ? "the rule set cannot be written as text: " + ErrorText(hr) : std::string();
}

std::string CopyRuleSet(IKVBRuleArray* rules, ComPtr<IKVBRuleArray>& copy) {
    std::string text;
    if (std::string error = RuleSetText(rules, text); !error.empty())
        return error;
    ComPtr<IKVBRuleArray> loaded;
    std::string saved;
    // "the rule set" stands where a path would in the error lines. The copy passes the same checks
    // as a file, and on failure copy keeps what it held.
    std::string error = LoadText("the rule set", text, loaded, saved);
    if (!error.empty()) {
        if (loaded)
            UnlinkRules(loaded.Get());
        return error;
    }
    copy = std::move(loaded);
    return {};
}

std::string ReplaceFileText(const std::string& path, std::string_view text) {
    const auto failure = [&](int error) { return "cannot save " + path + ": " + std::strerror(error); };
    std::error_code error;
    // canonical needs an existing file, so this function replaces files but does not create them.
    // Resolving links first keeps the link itself, since the rename then lands on its target.
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error)
        return "cannot save " + path + ": " + error.message();
    struct stat old {};
    if (stat(target.c_str(), &old) != 0)
        return failure(errno);
    // The mask drops the file type that st_mode also carries and keeps the permission, set-id and
    // sticky bits: 0100644 becomes 0644.
    const int cause = ReplaceFileAtomically(target, text, old.st_mode & 07777);
    return cause == 0 ? std::string() : failure(cause);
}

// Clears each rule's link to the array but leaves the rules in it. An item that is null or cannot
// be read is skipped, so the others are still unlinked.
void UnlinkRules(IKVBRuleArray* rules) {
    LONG size = 0;
    rules->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBRule> rule;
        if (SUCCEEDED(rules->get_Item(i, rule.ReleaseAndGetAddressOf())) && rule)
            rule->put_RuleArray(nullptr);
    }
}

} // namespace vlm::host
