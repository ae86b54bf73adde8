#include "host/rules/SettingWarnings.h"

#include "host/rules/ComponentTextBlocks.h"

namespace vlm::host {

namespace {

// The class id of the blocks that hold a component's custom properties.
constexpr std::string_view kCustomPropertiesClass = "{DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}";

// How a warning names a block: by the title and script name of the block that carries them.
std::string Describe(const TextBlock& block, const TextBlock* named) {
    return named ? DescriptorName(*named) : "the block of class " + block.classId;
}

struct Walk {
    KnownCustomSetting knownCustom;
    std::vector<std::string> warnings;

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
        for (const TextSetting& setting : in.settings) {
            if (custom) {
                if (knownCustom && !componentClass.empty() && !knownCustom(componentClass, setting.name))
                    Warn(setting, in, named, "nothing reads it");
            } else if (!SettingNamed(out, setting.name)) {
                Warn(setting, in, named, "it is ignored");
            }
        }
        PairChildren(
            in, out,
            [&](const TextBlock& inChild, const TextBlock& outChild) {
                Compare(inChild, outChild, named, componentClass);
            },
            [](const TextBlock&) {});
    }

    void Warn(const TextSetting& setting, const TextBlock& block, const TextBlock* named,
              std::string_view why) {
        warnings.push_back("line " + std::to_string(setting.line) + ": " + Describe(block, named) +
                           " has no setting " + setting.name + "; " + std::string(why));
    }
};

} // namespace

std::vector<std::string> UnknownSettings(std::string_view text, std::string_view saved,
                                         KnownCustomSetting knownCustom) {
    const TextBlock in = ParseTextBlocks(text);
    const TextBlock out = ParseTextBlocks(saved);
    Walk walk{knownCustom, {}};
    walk.Compare(in, out, nullptr, {});
    return std::move(walk.warnings);
}

} // namespace vlm::host
