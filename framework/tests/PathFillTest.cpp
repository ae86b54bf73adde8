// Path settings filled from script variables: a value at a path's very start is a path, any later value
// one name, and in attachment patterns a name's wildcards match themselves.
#include "framework/variables/PathFill.h"

#include "framework/variables/ValueExchange.h"
#include "platform/com/ExpandoObject.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <fnmatch.h>

namespace path_fill_test {

class PathFillTest : public ::testing::Test {
protected:
    void Set(const char* name, std::string_view text) {
        ComPtr<IDispatchEx> variable;
        ASSERT_EQ(vlm::CreateExpandoObject(variable.ReleaseAndGetAddressOf()), S_OK);
        vlm::Variant value(std::u16string_view(vlm::AnsiToWide(std::string(text))));
        PutVariableValueEx(variable.Get(), value.Get());
        variables.Insert(name, variable.Get());
    }
    std::string Fill(std::string_view setting, KVBPathSetting kind = KVBPathSetting::Whole) {
        std::string out;
        EXPECT_TRUE(KVBFillPathSetting(setting, variables, out, 4096, kind)) << setting;
        return out;
    }

    KVBVariableTree variables;
};

TEST_F(PathFillTest, ValueAfterTheStartIsOneName) {
    const struct {
        std::string_view value;
        const char* inside;  // "/mail/<%v%>/key"
        const char* atStart; // "<%v%>/key"
    } cases[] = {
        {"Invoice 7", "/mail/Invoice 7/key", "Invoice 7/key"},
        {"../x", "/mail/.._x/key", "../x/key"},
        {"a/b", "/mail/a_b/key", "a/b/key"},
        {"a\\b", "/mail/a_b/key", "a\\b/key"},
        {"..", "/mail/_/key", "../key"},
        {".", "/mail/_/key", "./key"},
        {"...", "/mail/.../key", ".../key"},
        {"/etc/passwd", "/mail/_etc_passwd/key", "/etc/passwd/key"},
        {"C:\\Mail", "/mail/C:_Mail/key", "C:\\Mail/key"},
        {std::string_view("a\0b", 3), "/mail/a_b/key", "a/key"},
        {"*", "/mail/*/key", "*/key"},
        {"", "/mail//key", "/key"},
    };
    for (const auto& c : cases) {
        Set("v", c.value);
        EXPECT_EQ(Fill("/mail/<%v%>/key"), c.inside) << c.value;
        EXPECT_EQ(Fill("<%v%>/key"), c.atStart) << c.value;
        // A setting that continues a path has no start of its own.
        EXPECT_EQ(Fill("<%v%>/key", KVBPathSetting::Continued), std::string(c.inside).substr(6)) << c.value;
    }
}

TEST_F(PathFillTest, OnlyTheVeryStartIsAPath) {
    Set("dir", "/srv/out/");
    Set("name", "../x");
    EXPECT_EQ(Fill("<%dir%><%name%>.txt"), "/srv/out/.._x.txt");
    EXPECT_EQ(Fill(" <%dir%>"), " _srv_out_");
    // A name read twice is shaped by where each stands.
    EXPECT_EQ(Fill("<%name%>/<%name%>"), "../x/.._x");
}

// Where the first value filled as a name stands: the folders from there on are named by values.
TEST_F(PathFillTest, TellsWhereTheFirstNameBegins) {
    Set("dir", "/srv/out/");
    Set("name", "../x");
    const struct {
        const char* setting;
        KVBPathSetting kind;
        std::size_t first;
    } cases[] = {
        {"/mail/<%name%>/key", KVBPathSetting::Whole, 6},
        {"<%dir%>in/<%name%>", KVBPathSetting::Whole, 12},
        {"<%dir%>in", KVBPathSetting::Whole, std::string::npos},
        {"/mail/key", KVBPathSetting::Whole, std::string::npos},
        {"<%name%>/key", KVBPathSetting::Continued, 0},
        {"/mail/<%empty%>/<%name%>", KVBPathSetting::Whole, 6},
    };
    for (const auto& c : cases) {
        std::string out;
        std::size_t first = 0;
        EXPECT_TRUE(KVBFillPathSetting(c.setting, variables, out, 4096, c.kind, &first));
        EXPECT_EQ(first, c.first) << c.setting;
    }
}

TEST_F(PathFillTest, PatternLines) {
    Set("order", "*");
    Set("list", "/srv/a.pdf\r\n/srv/b*.pdf");
    Set("other", "../private/*");
    Set("odd", "[1]?");
    Set("bracket", "[1]");
    const struct {
        const char* setting;
        const char* filled;
    } cases[] = {
        {"/inv/<%order%>.pdf", "/inv/[*].pdf"},
        {"/inv/<%other%>", "/inv/.._private_[*]"},
        {"/inv/*-<%odd%>.pdf", "/inv/*-[[]1][?].pdf"},
        {"/inv/*-<%bracket%>.pdf", "/inv/*-[[]1].pdf"},
        {"/inv/<%bracket%>.pdf", "/inv/[1].pdf"},
        // The rule's own "[" stays a bracket in its own pattern, and matches itself in a line that is a
        // pattern only through a name.
        {"/inv/[ab]*-<%odd%>", "/inv/[ab]*-[[]1][?]"},
        {"/inv/[draft]-<%order%>", "/inv/[[]draft]-[*]"},
        {"/inv/[draft]-<%other%>.pdf", "/inv/[[]draft]-.._private_[*].pdf"},
        {"/inv/[draft]-<%list%>", "/inv/[[]draft]-_srv_a.pdf___srv_b[*].pdf"},
        // A line without wildcards is a path taken as written.
        {"/inv/[x]-<%none%>.pdf", "/inv/[x]-.pdf"},
        // A value at a line's start is a path, lines of its own and wildcards too.
        {"<%list%>\r\n/inv/<%order%>", "/srv/a.pdf\r\n/srv/b*.pdf\r\n/inv/[*]"},
        {"/fixed.pdf\n<%other%>", "/fixed.pdf\n../private/*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fill(c.setting, KVBPathSetting::PatternLines), c.filled) << c.setting;
    // What the escapes mean to a wildcard matcher.
    EXPECT_EQ(fnmatch("/inv/[*].pdf", "/inv/*.pdf", 0), 0);
    EXPECT_NE(fnmatch("/inv/[*].pdf", "/inv/7.pdf", 0), 0);
    EXPECT_EQ(fnmatch("/inv/*-[[]1][?].pdf", "/inv/x-[1]?.pdf", 0), 0);
    EXPECT_NE(fnmatch("/inv/*-[[]1][?].pdf", "/inv/x-1a.pdf", 0), 0);
}

TEST_F(PathFillTest, BoundedLikeEveryFill) {
    Set("v", std::string(40, 'a'));
    std::string out;
    EXPECT_FALSE(KVBFillPathSetting("/x/<%v%>", variables, out, 30));
    EXPECT_EQ(out.size(), 30u);
    // Escaping can pass the limit that the filled text kept.
    Set("v", std::string(10, '*'));
    EXPECT_FALSE(KVBFillPathSetting("/x/<%v%>", variables, out, 20, KVBPathSetting::PatternLines));
    EXPECT_EQ(out.size(), 20u);
}

} // namespace path_fill_test
