#include "host/rules/SettingWarnings.h"

#include "host/rules/ComponentTextLines.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace vlm::host {

namespace {

// The class id of the blocks that hold a component's custom properties.
constexpr std::string_view kCustomPropertiesClass = "{DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}";

struct Setting {
    std::string name;
    std::string value; // a one-line quoted value without its quotes, else as written
    std::size_t line = 0;
};

struct Block {
    std::string name; // the header's property name, "" for an array member
    std::string classId;
    std::vector<Setting> settings;
    std::vector<std::unique_ptr<Block>> children;
};

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The blocks of text under one root (whose own settings stay empty).
Block Parse(std::string_view text) {
    Block root;
    std::vector<Block*> open{&root};
    std::unique_ptr<Block> pending; // a header whose "{" is still to come
    ComponentTextLines lines(text);
    for (std::string line; lines.Next(line);) {
        if (IsComponentHeader(line)) {
            pending = std::make_unique<Block>();
            const std::size_t brace = line.find('{');
            const std::size_t close = line.find('}', brace);
            if (brace != std::string::npos && close != std::string::npos) {
                pending->classId = Upper(line.substr(brace, close - brace + 1));
                const std::size_t nameStart = line.find_first_not_of(' ', 9);
                if (nameStart < brace)
                    pending->name = line.substr(nameStart, line.find(' ', nameStart) - nameStart);
            }
        } else if (line == "{") {
            if (!pending)
                continue;
            Block* block = pending.get();
            open.back()->children.push_back(std::move(pending));
            open.push_back(block);
        } else if (line == "}") {
            if (open.size() > 1)
                open.pop_back();
        } else if (const std::size_t equals = line.find('=');
                   equals != std::string::npos && line[0] != '\'') {
            std::string value = line.substr(equals + 1);
            if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
                value = value.substr(1, value.size() - 2);
            open.back()->settings.push_back({line.substr(0, equals), std::move(value), lines.Number()});
        }
    }
    return root;
}

const Block* Child(const Block& block, std::string_view name) {
    for (const std::unique_ptr<Block>& child : block.children)
        if (Lower(child->name) == Lower(name))
            return child.get();
    return nullptr;
}

std::string Value(const Block& block, std::string_view name) {
    for (const Setting& setting : block.settings)
        if (Lower(setting.name) == Lower(name))
            return setting.value;
    return {};
}

bool SameHeader(const Block& a, const Block& b) {
    return a.classId == b.classId && Lower(a.name) == Lower(b.name);
}

bool Has(const Block& block, std::string_view name) {
    return std::any_of(block.settings.begin(), block.settings.end(),
                       [&](const Setting& setting) { return Lower(setting.name) == Lower(name); });
}

// How a warning names a block: by the title and script name of the block that carries them.
std::string Describe(const Block& block, const Block* named) {
    if (!named)
        return "the block of class " + block.classId;
    std::string text = "\"" + Value(*named, "RenderTitle") + "\"";
    if (const std::string script = Value(*named, "ScriptName"); !script.empty())
        text += " (" + script + ")";
    return text;
}

struct Walk {
    KnownCustomSetting knownCustom;
    std::vector<std::string> warnings;

    // named: the block whose title names the component in is part of; componentClass: that
    // component's class id.
    void Compare(const Block& in, const Block& out, const Block* named, std::string_view componentClass) {
        const bool custom = in.classId == kCustomPropertiesClass;
        if (const Block* descriptor = Child(in, "Component")) {
            named = descriptor;
            componentClass = in.classId;
        } else if (Lower(in.name) == "component" || Has(in, "RenderTitle")) {
            named = &in;
        } else if (!custom) {
            named = nullptr;
            componentClass = {};
        }
        for (const Setting& setting : in.settings) {
            if (custom) {
                if (knownCustom && !componentClass.empty() && !knownCustom(componentClass, setting.name))
                    Warn(setting, in, named, "nothing reads it");
            } else if (!Has(out, setting.name)) {
                Warn(setting, in, named, "it is ignored");
            }
        }
        // The saved blocks keep the order of the text's and may add blocks of their own (defaults).
        std::size_t next = 0;
        for (const std::unique_ptr<Block>& child : in.children) {
            std::size_t match = next;
            while (match < out.children.size() && !SameHeader(*child, *out.children[match]))
                ++match;
            if (match == out.children.size())
                return;
            Compare(*child, *out.children[match], named, componentClass);
            next = match + 1;
        }
    }

    void Warn(const Setting& setting, const Block& block, const Block* named, std::string_view why) {
        warnings.push_back("line " + std::to_string(setting.line) + ": " + Describe(block, named) +
                           " has no setting " + setting.name + "; " + std::string(why));
    }
};

} // namespace

std::vector<std::string> UnknownSettings(std::string_view text, std::string_view saved,
                                         KnownCustomSetting knownCustom) {
    const Block in = Parse(text);
    const Block out = Parse(saved);
    Walk walk{knownCustom, {}};
    walk.Compare(in, out, nullptr, {});
    return std::move(walk.warnings);
}

} // namespace vlm::host
