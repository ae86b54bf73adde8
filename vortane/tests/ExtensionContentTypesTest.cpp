// Content types of file-name extensions: read from a mime.types file into HKEY_CLASSES_ROOT, and
// found there by file name.
#include "vortane/ExtensionContentTypes.h"
#include "framework/tests/RegistryValues.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace extension_content_types_test {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using vlm::testing::ReadRegistryString;

// A line gives one pair for each extension behind its type, so text/plain yields .txt and .text,
// while application/x-empty names none and yields nothing. On the last line only ok survives: a\b
// holds a backslash and the third name opens with a control byte.
TEST(ExtensionContentTypes, MimeTypesLinesGiveExtensionsInFileOrder) {
    std::istringstream file("# comment line\n"
                            "application/pdf\t\t\t\tpdf\n"
                            "\n"
                            "text/plain  txt text # the rest is a comment: html\r\n"
                            "application/x-empty\n"
                            "bad/name a\\b ok \x01x\n");
    EXPECT_EQ(vlm::ReadMimeTypes(file), (Pairs{{".pdf", "application/pdf"},
                                               {".txt", "text/plain"},
                                               {".text", "text/plain"},
                                               {".ok", "bad/name"}}));
}

TEST(ExtensionContentTypes, RegistrationAddsMissingValuesAndKeepsTheOnesThere) {
    vlm::testing::TempHome home;
    vlm::testing::SetText(HKEY_CLASSES_ROOT, ".pdf", "Content Type", "application/x-mine");
    const std::string path = home.Path() + "/mime.types";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the registration reads it.
    std::ofstream(path) << "application/pdf pdf\ntext/plain txt\ntext/x-second txt\n";

    ASSERT_EQ(KVBRegisterExtensionContentTypes(path.c_str()), S_OK);
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, ".pdf", "Content Type"), "application/x-mine");
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, ".txt", "Content Type"), "text/plain");
    // The lookup ignores the letter case of the extension and needs a dot: the bare name pdf has
    // no extension and gives an empty string.
    EXPECT_EQ(KVBExtensionContentType("notes.TXT"), "text/plain");
    EXPECT_EQ(KVBExtensionContentType("report.pdf"), "application/x-mine");
    EXPECT_EQ(KVBExtensionContentType("pdf"), "");

    // A file that does not exist counts as success, not as an error.
    EXPECT_EQ(KVBRegisterExtensionContentTypes((home.Path() + "/missing.types").c_str()), S_OK);
    EXPECT_FALSE(ReadRegistryString(HKEY_CLASSES_ROOT, ".missing", "Content Type"));
}

} // namespace

} // namespace extension_content_types_test
