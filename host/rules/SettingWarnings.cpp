#include "host/rules/SettingWarnings.h"

#include "host/rules/ComponentTextBlocks.h"
#include "host/rules/NumberedSettings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

namespace vlm::host {

namespace {

// The class id of the blocks that hold a component's custom properties.
constexpr std::string_view kCustomPropertiesClass = "{DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}";

// How a warning names a block: by the title and script name of the block that carries them.
std::string Describe(const TextBlock& block, const TextBlock* named) {
    return named ? DescriptorName(*named) : "the block of class " + block.classId;
}

// A number as the loaded rule set writes it, whole; nothing for a text.
std::optional<std::int64_t> NumberOf(std::string_view text) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

struct Walk {
    KnownCustomSetting knownCustom;
    NumberedValues numbered;
    // By the line each names: a component's own settings follow the descriptor they are compared before.
    std::vector<std::pair<std::size_t, std::string>> warnings;

    // named: the block whose title names the component in is part of; componentClass: that
    // component's class id.
    void Compare(const TextBlock& in, const TextBlock& out, const TextBlock* named,
                 std::string_view componentClass) {
        const bool custom = in.classId == kCustomPropertiesClass;
        if (const TextBlock* descriptor = ChildNamed(in, "Component")) {
            named = descriptor;
            componentClass = in.classId;
        } else if (HasName(in, "Component") || SettingNamed(in, "RenderTitle")) {
            named = &in;
        } else if (!custom) {
            named = nullptr;
            componentClass = {};
        }
        // The component's own settings stand in the block that holds its descriptor.
        const bool own = !componentClass.empty() && componentClass == in.classId;
        for (const TextSetting& setting : in.settings) {
            const TextSetting* kept = SettingNamed(out, setting.name);
            if (custom) {
                if (knownCustom && !componentClass.empty() && !knownCustom(componentClass, setting.name))
                    Warn(setting, in, named, "has no setting " + setting.name + "; nothing reads it");
            } else if (!kept) {
                Warn(setting, in, named, "has no setting " + setting.name + "; it is ignored");
            }
            if (kept && numbered && (custom || own))
                CheckValue(setting, *kept, in, named, numbered(componentClass, custom, setting.name));
        }
        PairChildren(
            in, out,
            [&](const TextBlock& inChild, const TextBlock& outChild) {
                Compare(inChild, outChild, named, componentClass);
            },
            [](const TextBlock&) {});
    }

    void CheckValue(const TextSetting& setting, const TextSetting& kept, const TextBlock& block,
                    const TextBlock* named, std::string_view values) {
        const std::optional<std::int64_t> number = kept.quoted ? std::nullopt : NumberOf(kept.value);
        if (values.empty() || !number || AmongValues(values, *number))
            return;
        Warn(setting, block, named,
             "has " + setting.name + " " + kept.value + ", none of the values it takes (" +
                 std::string(values) + ")");
    }

    void Warn(const TextSetting& setting, const TextBlock& block, const TextBlock* named,
              const std::string& what) {
        warnings.emplace_back(setting.line, "line " + std::to_string(setting.line) + ": " +
                                                Describe(block, named) + " " + what);
    }
};

} // namespace

std::vector<std::string> UnknownSettings(std::string_view text, std::string_view saved,
                                         KnownCustomSetting knownCustom, NumberedValues numbered) {
    const TextBlock in = ParseTextBlocks(text);
    const TextBlock out = ParseTextBlocks(saved);
    Walk walk{knownCustom, numbered, {}};
    walk.Compare(in, out, nullptr, {});
    std::stable_sort(walk.warnings.begin(), walk.warnings.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> warnings;
    for (auto& [line, warning] : walk.warnings)
        warnings.push_back(std::move(warning));
    return warnings;
}

} // namespace vlm::host
