// The blocks a rule-set file holds that cannot run as written, each named by its line.
#include "host/rules/BlockProblems.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using vlm::host::BareIterators;
using vlm::host::LostBlocks;
using vlm::host::UnmadeBlocks;
using Problems = std::vector<std::string>;

// Classes whose text ends in "BAD}" cannot be made.
std::string Problem(const std::string& classText) {
    // A header may give a name and no braces, as "component Holder" does. Its class text is then
    // empty, which counts as a problem of its own.
    if (classText.empty())
        return "no class";
    // The length is tested first because size() - 4 would wrap for a shorter text and make substr
    // throw. "{1-BAD}" gives "cannot make {1-BAD}"; "{GOOD}" gives the empty string, which stands
    // for no problem.
    return classText.size() > 4 && classText.substr(classText.size() - 4) == "BAD}"
               ? "cannot make " + classText
               : "";
}

TEST(UnmadeBlocks, NameTheOutermostBlockOfEachClassThatCannotBeMade) {
    const std::string text = "component {RULES}\n{\n"   // 1
                             " component {1-BAD}\n {\n" // 3
                             "  component Inner {2-BAD}\n  {\n  }\n"
                             " }\n"
                             " component {GOOD}\n {\n" // 9
                             "  component Named {3-BAD}\n  {\n   X=1\n  }\n"
                             "  component Holder\n  {\n  }\n" // 15
                             " }\n"
                             "}\n";
    EXPECT_EQ(UnmadeBlocks(text, Problem),
              (Problems{"line 3: cannot make {1-BAD}", "line 11: cannot make {3-BAD}", "line 15: no class"}));
}

// The text is looked at before the load, which alone bounds its nesting.
TEST(UnmadeBlocks, ReadANestingOfAnyDepthLineByLine) {
    // A reader that called itself for each level would need 200,000 nested calls here.
    constexpr int kDepth = 200000;
    std::string text;
    for (int i = 0; i < kDepth; ++i)
        text += "component {GOOD}\n{\n";
    text += "component {DEEP-BAD}\n{\n}\n";
    for (int i = 0; i < kDepth; ++i)
        text += "}\n";
    EXPECT_EQ(UnmadeBlocks(text, Problem),
              Problems{"line " + std::to_string(2 * kDepth + 1) + ": cannot make {DEEP-BAD}"});
}

TEST(LostBlocks, NameTheBlocksTheLoadedRuleSetLacks) {
    // Extra {DEFAULT} stands only in this text, as a block the load added, and must lead to no
    // problem below.
    const std::string saved = "component {RULES}\n{\n"
                              " component {RULE}\n {\n"
                              "  component Component {DESCRIPTOR}\n  {\n  }\n"
                              "  component Extra {DEFAULT}\n  {\n  }\n"
                              " }\n"
                              "}\n";
    const std::string text = "component {RULES}\n{\n"
                             " component {1-BAD}\n {\n  component Component {DESCRIPTOR}\n  {\n  }\n }\n" // 3
                             " component {RULE}\n {\n"                                                    // 9
                             "  component Component {DESCRIPTOR}\n  {\n  }\n"
                             "  component Holder {HOLDER}\n  {\n  }\n" // 14
                             " }\n"
                             "}\n";
    EXPECT_EQ(
        LostBlocks(text, saved, Problem),
        (Problems{"line 3: cannot make {1-BAD}",
                  "line 14: component Holder {HOLDER} was not kept: the block it stands in takes no such "
                  "block there"}));
    EXPECT_EQ(LostBlocks(saved, saved, Problem), Problems{}) << "blocks the load adds count for nothing";

    // Blocks pair in order: one whose header stands in saved only before the last pair has none.
    EXPECT_EQ(
        LostBlocks("component {RULES}\n{\n component {RULE}\n {\n }\n component {OTHER}\n {\n }\n}\n",
                   "component {RULES}\n{\n component {OTHER}\n {\n }\n component {RULE}\n {\n }\n}\n",
                   Problem),
        Problems{"line 6: component {OTHER} was not kept: the block it stands in takes no such block there"});
}

// Runs job on a thread whose stack is small, so that a call per level of a nesting shows at a depth the
// test can afford.
void OnASmallStack(const std::function<void()>& job) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t{256} << 10);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the plain function pointer pthread_create
    // takes. The job travels as a void pointer, hence the const_cast; the thread turns it back
    // into a const function before calling it.
    const int failed = pthread_create(
        &thread, &attributes,
        [](void* run) -> void* {
            (*static_cast<const std::function<void()>*>(run))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&job));
    pthread_attr_destroy(&attributes);
    // The thread handle is set only on success, so a failure has to return here, before the join
    // reads it.
    ASSERT_EQ(failed, 0);
    // The join keeps job, and the caller's locals it refers to, alive until the thread is done
    // with them.
    pthread_join(thread, nullptr);
}

// The load skips a block it cannot make with all it holds, however deep: those blocks are read, and let
// go, at any depth.
TEST(LostBlocks, NameABlockThatHoldsANestingOfAnyDepth) {
    // On the 256 KiB stack this leaves about 5 bytes a level (262144 / 50000), too little for even
    // one return address.
    constexpr int kDepth = 50000;
    const std::string saved = "component {RULES}\n{\n}\n";
    std::string text = "component {RULES}\n{\n component {1-BAD}\n {\n";
    for (int i = 0; i < kDepth; ++i)
        text += "component {GOOD}\n{\n";
    for (int i = 0; i < kDepth; ++i)
        text += "}\n";
    text += " }\n}\n";
    // The text is built outside the job, so only the comparison and the release of what it built
    // run on the small stack. The {GOOD} blocks are missing from saved too, yet only the block
    // that holds them is named.
    OnASmallStack(
        [&] { EXPECT_EQ(LostBlocks(text, saved, Problem), Problems{"line 3: cannot make {1-BAD}"}); });
}

// A component in a holder's list, as a file holds it: its descriptor's settings, then its own.
std::string Listed(const std::string& header, const std::string& descriptor) {
    // The header may put a name before the class, as in "Condition {...}". The descriptor argument
    // is spliced in as is, so it must be empty or whole lines ending in a line break.
    return "     component " + header +
           "\n     {\n"
           "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\n      {\n"
           "       RenderTitle='Each line'\n       ScriptName='LineIterator1'\n" +
           descriptor + "      }\n     }\n";
}

// A rule whose processing holder lists item.
std::string Rule(const std::string& item) {
    return "component {6D03D194-B268-4E99-85CD-C659E663AABB}\n{\n"
           " component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\n {\n"
           "  component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\n  {\n"
           "   component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\n   {\n"
           "    Category=234882910\n"
           "    component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\n    {\n" +
           item + "    }\n   }\n  }\n }\n}\n";
}

TEST(BareIterators, AnIteratorLoopsOnlyAsTheConditionOfAConditionItem) {
    const std::string iterator = "{86E07432-64E4-4540-8D3C-B5135AF1C7E5}";
    // This is the same iterator with the same Category as in the bare case. Only its place
    // differs: it is named Condition and stands in a condition item beside a Holder.
    const std::string inItem =
        "     component {831157D9-74C0-40ED-A869-66F2E6C1034A}\n     {\n" +
        Listed("Condition " + iterator, "       Category=256\n") +
        "      component Holder {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\n      {\n      }\n"
        "     }\n";
    const std::string refused =
        "line 12: the iterator \"Each line\" (LineIterator1) must be the Condition of a "
        "condition item {831157D9-74C0-40ED-A869-66F2E6C1034A}, whose Holder holds what it "
        "runs for each item";
    // The text is what the file says and saved what the load makes of it, so a setting missing
    // from the file can still count through saved, as Category=256 does in the second case. A
    // Category of -1 has all bits set, 256 among them, so a comparison for equality would miss it.
    // With InternalFlags=2 the same bare iterator is accepted.
    const struct Case {
        const char* what;
        std::string text, saved;
        Problems problems;
    } cases[] = {
        {"bare in the holder",
         Rule(Listed(iterator, "       Category=256\n")),
         Rule(Listed(iterator, "       Category=256\n")),
         {refused}},
        {"bare, its Category only in what the load gives",
         Rule(Listed(iterator, "")),
         Rule(Listed(iterator, "       Category=256\n       InternalFlags=0\n")),
         {refused}},
        {"bare, other category bits with the iterator's",
         Rule(Listed(iterator, "       Category=-1\n")),
         Rule(Listed(iterator, "       Category=-1\n")),
         {refused}},
        {"bare but left out of the script",
         Rule(Listed(iterator, "       InternalFlags=2\n")),
         Rule(Listed(iterator, "       Category=256\n       InternalFlags=2\n")),
         {}},
        {"the condition of a condition item", Rule(inItem), Rule(inItem), {}},
        {"a component of another kind",
         Rule(Listed("{7BF95EC2-32BA-444F-920B-5F8B508AAEAC}", "")),
         Rule(Listed("{7BF95EC2-32BA-444F-920B-5F8B508AAEAC}", "       Category=8\n")),
         {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BareIterators(c.text, c.saved), c.problems) << c.what;
}

} // namespace
