// The custom settings the component reference lists, as the loader judges a rule set's by them.
#include "host/rules/KnownCustomSettings.h"

#include <gtest/gtest.h>

namespace {

using vlm::host::IsKnownCustomSetting;

constexpr const char* kFileWriter = "{6A1A0927-365C-4283-9D15-F449B919A9C3}";
constexpr const char* kHttpReader = "{9ED6ACF6-C5B6-4F00-9713-59C66DE6FA9A}";

TEST(KnownCustomSettings, NamesTheReferenceListsForTheirClassInAnyCase) {
    // Some names hold numbers that must be there: "URL0URL" and "url12paramname3" match, but
    // "URLxURL" and "URLURL" lack the first number and "URL0ParamName" the last. The whole name
    // has to match, so "URL0URLs" fails. A name belongs to its class, which is why the file writer
    // does not know "URL0URL". For the class in the last case even "Anything" counts as known.
    const struct Case {
        const char* classId;
        const char* name;
        bool known;
    } cases[] = {
        {kFileWriter, "NewTemplate", true},    {kFileWriter, "newtemplate", true},
        {kFileWriter, "NewTempalte", false},   {kFileWriter, "URL0URL", false},
        {kHttpReader, "URL0URL", true},        {kHttpReader, "url12paramname3", true},
        {kHttpReader, "URLxURL", false},       {kHttpReader, "URLURL", false},
        {kHttpReader, "URL0ParamName", false}, {kHttpReader, "URL0URLs", false},
        {kFileWriter, "KVBOrderGroup", true},  {kFileWriter, "kvbordergroup", true},
        {kFileWriter, "KVBGroup", false},      {"{00000000-0000-0000-0000-0000000000AB}", "Anything", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsKnownCustomSetting(c.classId, c.name), c.known) << c.classId << " " << c.name;
}

} // namespace
