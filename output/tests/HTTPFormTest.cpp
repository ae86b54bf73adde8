// The HTTP engine's form encoding, the address of a GET, the document filter and the status codes.
#include "output/HTTPForm.h"
#include "output/HTTPStatus.h"

#include <gtest/gtest.h>

namespace http_form_test {

// Checks text and number conversions on fixed inputs, with no connection and no state shared
// between tests. The encoder is compared with a rule worked out for all 256 byte values, the rest
// with literal results.
TEST(HTTPFormTest, EncodesEveryByteAsTheFormAsks) {
    std::string expected;
    std::string all;
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        all += c;
        if (std::isalnum(byte) || std::string_view("!'()*-./:_~").find(c) != std::string_view::npos) {
            expected += c;
        } else if (c == ' ') {
            expected += '+';
        } else {
            char hex[4];
            // Formats the int, not the char, which may be negative and would then print more than
            // two digits. Byte 0xe9 gives "%e9", which with its terminator fills the four
            // characters.
            std::snprintf(hex, sizeof hex, "%%%02x", byte);
            expected += hex;
        }
    }
    EXPECT_EQ(KVBHTTPFormEncode(all), expected);
}

TEST(HTTPFormTest, BuildsTheQueryInParameterOrder) {
    KVBHTTPParameters parameters;
    EXPECT_EQ(KVBHTTPQuery(parameters), "");
    parameters.Put("a", "x y");
    parameters.Put("b", "1&2");
    parameters.Put("n", "");
    // Putting a name again replaces its value but keeps its place, so a stays ahead of b.
    parameters.Put("a", "later");
    EXPECT_EQ(KVBHTTPQuery(parameters), "a=later&b=1%262&n=");

    const struct {
        const char* address;
        const char* query;
        const char* expected;
    } cases[] = {
        {"http://h/p", "a=1", "http://h/p?a=1"},
        {"http://h/p?x=1", "a=1", "http://h/p?x=1&a=1"},
        {"http://h/p", "", "http://h/p"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVBHTTPAddressWithQuery(c.address, c.query), c.expected) << c.address;
}

TEST(HTTPFormTest, StatusTextsAndCodes) {
    EXPECT_EQ(KVBHTTPLoadFailureText(static_cast<HRESULT>(0x800C0005)),
              "Error. HTTP session failed to load document. Error code 0x800c0005 (host not found)\n");
    EXPECT_EQ(KVBHTTPCodeOfStatus(399), S_OK);
    // The low 16 bits carry the status: 0x190 is 400 and 0x1F7 is 503.
    EXPECT_EQ(KVBHTTPCodeOfStatus(400), static_cast<HRESULT>(0x80190190));
    EXPECT_EQ(KVBHTTPCodeOfStatus(503), static_cast<HRESULT>(0x801901F7));
    // The explicit length 10 keeps the text from ending at its embedded zero byte.
    EXPECT_EQ(KVBHTTPFilterDocument(std::string("a\0b\x0c\x1b\t\r\n\x80\xff", 10)), "ab\t\r\n\x80\xff");
}

} // namespace http_form_test
