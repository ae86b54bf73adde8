/*
 * Reads component text into a tree of blocks and settings, and pairs the blocks of two such trees.
 * ComponentTextLines supplies trimmed, numbered lines; a header line makes a block that joins the
 * tree only when its "{" comes, and a setting goes to the innermost open block. Lookups by name
 * and the keys used for pairing ignore case, so a file and its written-back form may differ in
 * case and still match.
 */
#include "host/rules/ComponentTextBlocks.h"

#include "host/rules/ComponentTextLines.h"
#include "platform/win32/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <utility>

namespace vlm::host {

namespace {

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// A block's class id and its name in lower case: blocks under one header compare equal.
using HeaderKey = std::pair<std::string, std::string>;

HeaderKey KeyOf(const TextBlock& block) {
    std::string name = block.name;
    for (char& c : name)
        c = static_cast<char>(vlm::AsciiLower(static_cast<unsigned char>(c)));
    return {block.classId, std::move(name)};
}

// A header line's block, without children.
std::unique_ptr<TextBlock> Header(const std::string& line, std::size_t number) {
    auto block = std::make_unique<TextBlock>();
    block->line = number;
    const std::size_t brace = line.find('{');
    if (brace != std::string::npos) {
        block->classText = line.substr(brace);
        if (const std::size_t close = line.find('}', brace); close != std::string::npos)
            block->classId = Upper(line.substr(brace, close - brace + 1));
    }
    // The 9 skips the word "component", which IsComponentHeader has already found. In "Component
    // Foo {AB}" the name starts before the brace and ends at the next blank, giving Foo; in
    // "Component {AB}" the first non-blank is the brace itself, so the name stays empty.
    const std::size_t nameStart = line.find_first_not_of(' ', 9);
    if (nameStart < std::min(brace, line.size()))
        block->name = line.substr(nameStart, line.find(' ', nameStart) - nameStart);
    return block;
}

} // namespace

TextBlock::~TextBlock() {
    // Each block hands its children to this one list before it is destroyed, so its own destructor
    // finds nothing left to do and deep nesting costs heap, not stack.
    std::vector<std::unique_ptr<TextBlock>> pending = std::move(children);
    while (!pending.empty()) {
        const std::unique_ptr<TextBlock> block = std::move(pending.back());
        pending.pop_back();
        for (std::unique_ptr<TextBlock>& child : block->children)
            pending.push_back(std::move(child));
        block->children.clear();
    }
}

TextBlock ParseTextBlocks(std::string_view text) {
    TextBlock root;
    // The path from the root to the innermost open block. Its pointers stay valid while the
    // children lists grow, since those lists own the blocks through pointers.
    std::vector<TextBlock*> open{&root};
    std::unique_ptr<TextBlock> pending; // a header whose "{" is still to come
    ComponentTextLines lines(text);
    for (std::string line; lines.Next(line);) {
        if (IsComponentHeader(line)) {
            pending = Header(line, lines.Number());
        } else if (line == "{") {
            if (!pending)
                continue;
            TextBlock* block = pending.get();
            open.back()->children.push_back(std::move(pending));
            open.push_back(block);
        } else if (line == "}") {
            // The root stays open on a surplus "}", so open.back() has a block to give.
            if (open.size() > 1)
                open.pop_back();
        } else if (const std::size_t equals = line.find('=');
                   equals != std::string::npos && line[0] != '\'') {
            std::string value = line.substr(equals + 1);
            // Noted before the quotes are cut, and true for an opening quote alone: 'a' becomes a,
            // while a value that does not close on this line keeps its quote.
            const bool quoted = !value.empty() && value.front() == '\'';
            if (value.size() >= 2 && quoted && value.back() == '\'')
                value = value.substr(1, value.size() - 2);
            open.back()->settings.push_back(
                {line.substr(0, equals), std::move(value), quoted, lines.Number()});
        }
    }
    return root;
}

const TextBlock* ChildNamed(const TextBlock& block, std::string_view name) {
    for (const std::unique_ptr<TextBlock>& child : block.children)
        if (vlm::EqualsNoCase(child->name, name))
            return child.get();
    return nullptr;
}

const TextSetting* SettingNamed(const TextBlock& block, std::string_view name) {
    for (const TextSetting& setting : block.settings)
        if (vlm::EqualsNoCase(setting.name, name))
            return &setting;
    return nullptr;
}

bool HasName(const TextBlock& block, std::string_view name) {
    return vlm::EqualsNoCase(block.name, name);
}

std::string DescriptorName(const TextBlock& descriptor) {
    const TextSetting* title = SettingNamed(descriptor, "RenderTitle");
    std::string text = "\"" + (title ? title->value : std::string()) + "\"";
    if (const TextSetting* script = SettingNamed(descriptor, "ScriptName"); script && !script->value.empty())
        text += " (" + script->value + ")";
    return text;
}

void PairChildren(const TextBlock& in, const TextBlock& out,
                  const std::function<void(const TextBlock& in, const TextBlock& out)>& paired,
                  const std::function<void(const TextBlock& in)>& unpaired) {
    // Where each header stands in out, in order: a child of in without a pair costs no walk through out.
    std::map<HeaderKey, std::deque<std::size_t>> standing;
    for (std::size_t at = 0; at < out.children.size(); ++at)
        standing[KeyOf(*out.children[at])].push_back(at);
    // The first place in out still free to pair; it only grows, so pairs never cross. With in A,
    // B, A and out A, X, A, the two A's pair with places 0 and 2 and B is unpaired. With in B, A
    // and out A, B, B takes place 1 and A is left unpaired.
    std::size_t next = 0;
    for (const std::unique_ptr<TextBlock>& child : in.children) {
        const auto found = standing.find(KeyOf(*child));
        std::deque<std::size_t>* places = found == standing.end() ? nullptr : &found->second;
        while (places && !places->empty() && places->front() < next)
            places->pop_front();
        if (!places || places->empty()) {
            unpaired(*child);
            continue;
        }
        const std::size_t match = places->front();
        places->pop_front();
        paired(*child, *out.children[match]);
        next = match + 1;
    }
}

} // namespace vlm::host
