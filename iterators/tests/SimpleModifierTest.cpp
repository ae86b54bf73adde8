// The Simple Modifier: its rewrite flags over script variables (UpdateVariable) and over raw bytes
// (ModifyText), its trace and its registration. The layer it stands on is tested in ModifierTest.cpp.
#include "iterators/SimpleModifier.h"
#include "filters/tests/RegistrationSupport.h"
#include "framework/tests/ComponentIdentity.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegistryValues.h"
#include "iterators/tests/IteratorTestSupport.h"
#include "platform/testing/TempHome.h"

namespace {

constexpr LONG kCapitalizeWords = 0x10, kRemoveDupeSpaces = 0x20, kRemoveEmptyLines = 0x40,
               kRemoveLeftSpaces = 0x80, kConvertLower = 0x100, kRemoveRightSpaces = 0x200,
               kConvertUpper = 0x400, kRemoveLeadingLines = 0x800, kRemoveTwoOrMoreEmptyLines = 0x1000,
               kRemoveTrailingLines = 0x2000, kRemoveNewLines = 0x4000;

class SimpleModifierTest : public IteratorFixture {
protected:
    void SetUp() override {
        modifier = Create<IKVBModifier>(CLSID_KVBSimpleModifier);
        ASSERT_TRUE(modifier);
        modifier->get_Component(descriptor.ReleaseAndGetAddressOf());
        descriptor->put_ScriptName(vlm::Bstr(u"Tidy1").Get());
    }

    // The variable's text after UpdateVariable with flags; the modifier must report the write.
    std::string Apply(LONG flags, const std::string& source) {
        descriptor->put_Flags(flags);
        const ComPtr<IDispatchEx> variable =
            Variable(vlm::Variant(std::u16string_view(vlm::AnsiToWide(source))));
        LONG result = -1;
        EXPECT_EQ(modifier->UpdateVariable(variable.Get(), &result), S_OK);
        EXPECT_EQ(result, 1);
        return ValueOf(variable.Get());
    }

    // The bytes ModifyText makes of text, with no conversion on the way.
    std::string Rewrite(LONG flags, std::string_view text) {
        descriptor->put_Flags(flags);
        std::string out;
        EXPECT_TRUE(static_cast<CKVBSimpleModifier*>(modifier.Get())->ModifyText(text, out));
        return out;
    }

    ScopedClass simpleModifierClass = ScopedClass::Of<CKVBSimpleModifier>(CLSID_KVBSimpleModifier);
    ComPtr<IKVBModifier> modifier;
    ComPtr<IKVBComponent> descriptor;
};

TEST_F(SimpleModifierTest, StartsWithItsConstants) {
    ExpectIdentity(modifier.Get(), descriptor.Get(),
                   {"Simple Modifier", "SimpleModifier", 512, 0x2805, "vlm.chm::/html/SimpleModifier.htm"});
}

TEST_F(SimpleModifierTest, EachFlagTidiesTheText) {
    const std::string spaced = "  a  b \r\n\r\n\r\nc";
    const struct Case {
        const char* what;
        LONG flags;
        std::string source;
        std::string expected;
    } cases[] = {
        {"no flags: LF becomes CR LF, lone CRs go", 0, "a\nb\r\nc\rd\n", "a\r\nb\r\ncd\r\n"},
        {"the empty text", 0, "", ""},
        {"a run of blanks is one space, the first run too", kRemoveDupeSpaces, spaced, " a b \r\n\r\n\r\nc"},
        {"left spaces, duplicate spaces, at most one empty line",
         kRemoveLeftSpaces | kRemoveDupeSpaces | kRemoveTwoOrMoreEmptyLines, spaced, "a b \r\n\r\nc"},
        {"tabs are blanks too", kRemoveDupeSpaces, "a\t \tb", "a b"},
        {"blanks after a line break go", kRemoveDupeSpaces, "x\n  y", "x\r\ny"},
        {"no line breaks", kRemoveNewLines, "x\n  y", "x  y"},
        {"no line breaks and no blanks after them", kRemoveNewLines | kRemoveDupeSpaces, "x\n  y", "xy"},
        {"all empty lines, CRs between do not count", kRemoveEmptyLines, "a\n\r\n\nb\n\n", "a\r\nb\r\n"},
        {"leading empty lines", kRemoveLeadingLines, "\n\nabc", "abc"},
        {"a blank written first keeps the lines after it", kRemoveLeadingLines, " \n\nabc", " \r\n\r\nabc"},
        {"trailing lines, tabs and spaces", kRemoveTrailingLines, "abc \r\n\r\n", "abc"},
        {"trailing lines of an empty result", kRemoveTrailingLines, " \n\t\n", ""},
        {"right spaces only at the end", kRemoveRightSpaces, " a \n b \t", " a \r\n b"},
        {"left and right spaces of a blank text", kRemoveLeftSpaces | kRemoveRightSpaces, " \t ", ""},
        {"blanks only, left spaces", kRemoveLeftSpaces, "   ", ""},
        {"capitals after non-letters", kCapitalizeWords, "hello wORLD 1st", "Hello WORLD 1St"},
        {"capitals and the rest lower", kCapitalizeWords | kConvertLower, "hello wORLD 1st",
         "Hello World 1St"},
        {"capitals and the rest upper", kCapitalizeWords | kConvertUpper, "hello wORLD", "HELLO WORLD"},
        {"lower case wins over upper", kConvertLower | kConvertUpper, "MiXeD", "mixed"},
        {"upper case", kConvertUpper, "MiXeD 1", "MIXED 1"},
        {"a byte above 0x7F is no letter", kCapitalizeWords, "m\xFCller", "M\xFCLler"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Apply(c.flags, c.source), c.expected);
    }
}

// Every byte value between two letters: only ASCII letters change case, CR goes, LF becomes CR LF, and
// everything else, NUL and the bytes of UTF-8 sequences among them, is copied and counts as a non-letter.
TEST_F(SimpleModifierTest, OnlyAsciiLettersChangeCase) {
    const auto isLetter = [](int b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); };
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const char byte = static_cast<char>(b);
        const std::string middle = b == '\r' ? "" : b == '\n' ? "\r\n" : std::string(1, byte);
        const std::string text = std::string("a") + byte + "a";
        const std::string upper = isLetter(b) ? std::string(1, static_cast<char>(b & ~0x20)) : middle;
        const std::string lower = isLetter(b) ? std::string(1, static_cast<char>(b | 0x20)) : middle;
        EXPECT_EQ(Rewrite(kConvertUpper, text), "A" + upper + "A");
        EXPECT_EQ(Rewrite(kConvertLower, "A" + std::string(1, byte) + "A"), "a" + lower + "a");
        // A letter keeps its case after a letter and makes the next one small; a CR is not seen; after
        // anything else the next letter is a capital.
        EXPECT_EQ(Rewrite(kCapitalizeWords, text), "A" + middle + (isLetter(b) || b == '\r' ? "a" : "A"));
    }
    EXPECT_EQ(Rewrite(kCapitalizeWords | kConvertLower, "m\xC3\xBCller STRA\xC3\x9F\x45 \xC3\x84pfel"),
              "M\xC3\xBCLler Stra\xC3\x9F\x45 \xC3\x84Pfel");
    EXPECT_EQ(Rewrite(kConvertUpper, "\xE2\x9C\x93 ok \xF0\x9F\x98\x80"), "\xE2\x9C\x93 OK \xF0\x9F\x98\x80");
}

TEST_F(SimpleModifierTest, TraceNamesTheFlagsSet) {
    const ComPtr<IteratorTestDebugger> debugger = AttachNewDebugger<IteratorTestDebugger>(modifier.Get());
    EXPECT_EQ(Apply(0x7FF0, " a\n"), "A");
    EXPECT_EQ(debugger->lines,
              std::vector<std::string>({
                  "(no source) RenderTitle: Simple Modifier",
                  "(no source) ScriptName: Tidy1",
                  // The last three names have no blank of their own.
                  "(no source) Flags: RemoveLeftSpaces RemoveRightSpaces RemoveDupeSpaces RemoveEmptyLines "
                  "ConvertLower ConvertUpper CapitalizeWords Remove Trailing LinesRemove Leading LinesRemove "
                  "Two or More Empty Lines",
                  "(no source) Source:  a\n",
                  "(no source) New Data Text: A\n",
                  "(no source) Status: Succeeded",
              }));

    // No flags: no Flags line, and the text is written back although nothing but its line ends changed.
    debugger->lines.clear();
    EXPECT_EQ(Apply(0, "x\r\ny"), "x\r\ny");
    EXPECT_EQ(debugger->lines, std::vector<std::string>({
                                   "(no source) RenderTitle: Simple Modifier",
                                   "(no source) ScriptName: Tidy1",
                                   "(no source) Source: x\n        y\n",
                                   "(no source) New Data Text: x\n               y\n",
                                   "(no source) Status: Succeeded",
                               }));

    // A variable holding no text is not read: the layer fails before the rewrite.
    debugger->lines.clear();
    const ComPtr<IDispatchEx> number = Variable(vlm::Variant(7));
    LONG result = -1;
    EXPECT_EQ(modifier->UpdateVariable(number.Get(), &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(debugger->lines, std::vector<std::string>({"(no source) Status: Failed"}));
}

TEST(SimpleModifierRegistration, IsRegisteredAndListedUnderModifiers) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string clsid = vlm::GuidToString(CLSID_KVBSimpleModifier);
    EXPECT_EQ(clsid, "{9F4E3427-AA55-441B-B2DE-B65A9E2F84BD}");
    EXPECT_EQ(vlm::testing::ReadRegistryString(
                  HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora\\Components\\Modifiers", "SimpleModifier"),
              clsid);
    ExpectClassRegistered(CLSID_KVBSimpleModifier, "KVBSimpleModifier", true);
}

} // namespace
