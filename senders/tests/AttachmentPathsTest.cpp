// The files an "Attaches" text names: plain lines as written, patterns to their regular files only.
#include "senders/AttachmentPaths.h"

#include "framework/variables/PathFill.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/ExpandoObject.h"
#include "platform/com/VariantHolder.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace attachment_paths_test {

TEST(AttachmentPathsTest, PatternsTakeFilesOnly) {
    vlm::testing::TempHome home;
    const std::string folder = home.Path();
    for (const char* name : {"a.pdf", "b.pdf", "c.txt"})
        std::ofstream(folder + "/" + name) << name;
    // A directory whose name fits *.pdf: it would turn up among the pattern's results if those
    // were not limited to regular files.
    std::filesystem::create_directory(folder + "/folder.pdf");

    // The setting mixes CR LF, LF and an empty line, and writes one path with a backslash, which
    // is expected back as a slash.
    const KVBAttachmentPaths paths =
        KVBListAttachmentPaths(folder + "/*.pdf\r\n\r\n" + folder + "\\c.txt\n" + folder + "/missing.txt\n" +
                               folder + "/*.zip\n" + folder + "/folder.pdf");
    // Results follow the order of the lines. The missing file and the directory are both listed
    // because their lines hold no pattern.
    EXPECT_EQ(paths.files, (std::vector<std::string>{folder + "/a.pdf", folder + "/b.pdf", folder + "/c.txt",
                                                     folder + "/missing.txt", folder + "/folder.pdf"}));
    // Only a pattern without a match lands here; missing.txt does not.
    EXPECT_EQ(paths.unmatched, (std::vector<std::string>{folder + "/*.zip"}));
    EXPECT_TRUE(KVBListAttachmentPaths("").files.empty());
}

// An order number filled into a pattern picks the one file of its name, never a folder's worth.
TEST(AttachmentPathsTest, FilledNamesMatchThemselvesOnly) {
    vlm::testing::TempHome home;
    const std::string invoices = home.Path() + "/invoices";
    std::filesystem::create_directories(invoices);
    std::filesystem::create_directories(home.Path() + "/private");
    // Names such as "*.pdf" and "[7].pdf" are real files here, so a value taken literally finds
    // its own file, while one taken as a pattern would also find others. The test needs a file
    // system that allows "*" in names.
    for (const char* name : {"/invoices/7.pdf", "/invoices/8.pdf", "/invoices/*.pdf", "/invoices/[7].pdf",
                             "/invoices/[78].pdf", "/private/secret.pdf"})
        std::ofstream(home.Path() + name) << name;
    KVBVariableTree variables;
    ComPtr<IDispatchEx> order;
    ASSERT_EQ(vlm::CreateExpandoObject(order.ReleaseAndGetAddressOf()), S_OK);
    variables.Insert("Order", order.Get());
    // With "?" a pattern would find 7.pdf, but no file is literally named "?.pdf", so nothing is
    // expected. "[78].pdf" written in the setting itself also means that one file, not 7.pdf and
    // 8.pdf. The empty order leaves "*.pdf", which takes all five files in byte order: "[78]"
    // precedes "[7]" because "8" sorts before "]".
    const struct Case {
        const char* order;
        const char* setting;            // after the home folder, which "~" names on a later line
        std::vector<std::string> files; // under the home folder
    } cases[] = {
        {"7", "/invoices/<%Order%>.pdf", {"/invoices/7.pdf"}},
        {"*", "/invoices/<%Order%>.pdf", {"/invoices/*.pdf"}},
        {"?", "/invoices/<%Order%>.pdf", {}},
        {"[7]", "/invoices/<%Order%>.pdf", {"/invoices/[7].pdf"}},
        {"../private/*", "/invoices/<%Order%>", {}},
        {"*", "/invoices/[78].pdf\n~/invoices/<%Order%>*", {"/invoices/[78].pdf", "/invoices/*.pdf"}},
        {"[7]", "/invoices/*<%Order%>.pdf", {"/invoices/[7].pdf"}},
        // The rule's own wildcards still take every file they match.
        {"",
         "/invoices/<%Order%>*.pdf",
         {"/invoices/*.pdf", "/invoices/7.pdf", "/invoices/8.pdf", "/invoices/[78].pdf",
          "/invoices/[7].pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.order) + " in " + c.setting);
        vlm::Variant value(std::u16string_view(vlm::AnsiToWide(c.order)));
        // The tree was given the order object once, before the loop; each case only replaces the
        // value of that same object.
        PutVariableValueEx(order.Get(), value.Get());
        std::string setting = home.Path() + c.setting, attaches;
        // Replaced before the variables are filled in, so only a tilde of the setting is
        // concerned, not one from a value.
        if (const std::size_t tilde = setting.find('~'); tilde != std::string::npos)
            setting.replace(tilde, 1, home.Path());
        ASSERT_TRUE(KVBFillPathSetting(setting, variables, attaches, 4096, KVBPathSetting::PatternLines));
        std::vector<std::string> expected;
        for (const std::string& file : c.files)
            expected.push_back(home.Path() + file);
        std::vector<std::string> files = KVBListAttachmentPaths(attaches).files;
        // A missing plain path is listed as written (and fails when attached).
        std::erase_if(files, [](const std::string& file) { return !std::filesystem::exists(file); });
        // Compares the vectors element by element, so the order of the files counts as well as
        // their names.
        EXPECT_EQ(files, expected);
    }
}

} // namespace attachment_paths_test
