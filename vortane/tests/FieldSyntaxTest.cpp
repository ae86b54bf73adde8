/*
 * Tests reading and writing of the Content-Type and Content-Disposition fields against three
 * references: a small predicate for token bytes, the fields' own round trip, and Python's email
 * package. The tests hand text to ParseField and look at the type texts and the parameter list;
 * two of them also write the field with AssembleField and have the result read again, by a second
 * object or by Python. Random input comes from seeded generators, and oversized fields are added
 * by hand to show that parsing ends.
 */
#include "vortane/ContentDisposition.h"
#include "vortane/ContentType.h"
#include "vortane/tests/CodecTestSupport.h"
#include "vortane/tests/MimeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace field_syntax_test {

namespace {
using namespace std::string_literals;
using vlm::test::Contents;
using vlm::test::Escaped;
using vlm::test::New;
using vlm::test::Pairs;

// A token byte by RFC 2045: not a control, not a space, not a tspecial; bytes from 0x80 up count
// as token bytes too.
bool IsRfc2045Token(unsigned char c) {
    // strchr also finds the terminating zero of its string, but a zero byte has already failed the
    // test for more than 0x20. DEL lies above that bound and needs its own test.
    return c >= 0x80 || (c > 0x20 && c != 0x7F && !std::strchr("()<>@,;:\\\"/[]?=", c));
}

// Every byte value in the middle of a subtype and a disposition type: token bytes continue it, every
// other byte ends it. An unquoted value runs on over every byte but ";".
TEST(FieldSyntax, TokensAreTheBytesOfRfc2045) {
    // One object of either kind serves all 255 bytes, so each ParseField must replace what the
    // call before it left behind; leftovers would show up as a wrong text for the next byte.
    auto type = New<CKVBMessageContentType>();
    auto disposition = New<CKVBMessageContentDisposition>();
    // The loop starts at 1, so the zero byte is not covered here; the next test mixes it into its
    // random fields.
    for (int b = 1; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string middle(1, static_cast<char>(b));
        const bool token = IsRfc2045Token(static_cast<unsigned char>(b));
        // With "-" the field is a/x-y and the subtype is x-y; with "," it is a/x,y and the subtype
        // is x.
        type->ParseField("a/x" + middle + "y");
        EXPECT_EQ(type->SubTypeText(), token ? "x" + middle + "y" : "x");
        disposition->ParseField("x" + middle + "y");
        EXPECT_EQ(disposition->TypeText(), token ? "x" + middle + "y" : "x");
        // With "," the value is x,y and with ";" it is x, because the semicolon opens the next
        // parameter. A quote, a blank or a line break in the middle does not end the value either.
        type->ParseField("a/b; v=x" + middle + "y");
        const vlm::HeaderValue* value = type->Parameters().KVBFindParamValue("v");
        // An ASSERT, since the next line dereferences the pointer.
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, b == ';' ? "x" : "x" + middle + "y");
    }
}

// Whatever the bytes, parsing ends; a field written from what was read reads back the same, apart
// from CR and LF in values (written as blanks) and parameters behind an empty subtype (a type
// followed by ";" has none).
TEST(FieldSyntax, HostileFieldsParseAndTheirAssemblyReadsBackTheSame) {
    // Pieces of field syntax are mixed in so that the input gets as far as quoted strings and
    // parameters, which plain random bytes seldom form. The suffix on "\0"s matters: without it
    // the literal would convert to an empty string and no zero byte would be tried.
    std::vector<std::string> fields =
        vlm::test::RandomInputs(11, 600, 120,
                                {"text", "/", ";", "=", "\"", "\\", " ", "\t", "\r\n", "a", "\0"s, "\xE9",
                                 "name", ",", "(", "boundary=", "\"x\\\"y\""});
    for (const auto& random : vlm::test::RandomInputs(12, 200, 200))
        fields.push_back(random);
    // A quoted value that is never closed and consists of 1,048,576 backslashes: the reader must
    // stop at the end of the text, in the middle of an escape or not.
    fields.push_back("a/b; v=\"" + std::string(1 << 20, '\\'));
    // As many semicolons with nothing between them, so the parameter loop must move on even when
    // it finds no name.
    fields.push_back("a/b" + std::string(1 << 20, ';'));
    // 10,000 parameters with different names, p0=0 to p9999=9999, to make the list itself long.
    std::string many = "a/b";
    for (int i = 0; i < 10000; ++i)
        many += "; p" + std::to_string(i) + "=" + std::to_string(i);
    fields.push_back(many);

    // Tells whether a value holds CR or LF. Such a value is written with blanks in their place and
    // cannot read back the same, so its field is left out of the comparison.
    auto lineBreakIn = [](const CKVBMessageParameters& list) {
        for (const auto& pair : list.Pairs())
            if (pair.value.find_first_of("\r\n") != std::string::npos)
                return true;
        return false;
    };
    // Counts the content types that were compared; the dispositions below do not add to it.
    std::size_t compared = 0;
    for (const auto& field : fields) {
        SCOPED_TRACE(Escaped(field.substr(0, 200)));
        auto type = New<CKVBMessageContentType>();
        type->ParseField(field);
        auto typeAgain = New<CKVBMessageContentType>();
        typeAgain->ParseField(type->AssembleField());
        // A skipped field has still gone through both parses and the assembly, so it tests that
        // they end. The second half of the condition lets an empty subtype through when there are
        // no parameters that could be lost behind it.
        if (!lineBreakIn(type->Parameters()) &&
            (!type->SubTypeText().empty() || type->Parameters().Pairs().empty())) {
            EXPECT_EQ(typeAgain->TypeText(), type->TypeText());
            EXPECT_EQ(typeAgain->SubTypeText(), type->SubTypeText());
            EXPECT_EQ(Contents(typeAgain->Parameters()), Contents(type->Parameters()));
            ++compared;
        }

        auto disposition = New<CKVBMessageContentDisposition>();
        disposition->ParseField(field);
        auto dispositionAgain = New<CKVBMessageContentDisposition>();
        dispositionAgain->ParseField(disposition->AssembleField());
        if (!lineBreakIn(disposition->Parameters())) {
            EXPECT_EQ(dispositionAgain->TypeText(), disposition->TypeText());
            EXPECT_EQ(Contents(dispositionAgain->Parameters()), Contents(disposition->Parameters()));
        }
    }
    // Keeps the exceptions above from emptying the test: more than half of the fields must really
    // have been compared.
    EXPECT_GT(compared, fields.size() / 2);
}

// Python's email package as an independent reader: the parameters of a generated field, and of the
// field as we write it again, must be what we read.
TEST(FieldSyntax, AgreesWithPythonsEmailParameters) {
    // A fixed seed repeats the same cases on every run. The standard fixes the engine's numbers
    // but not how the distribution maps them, so another standard library may produce other
    // fields.
    std::mt19937 rng(2183);
    // Gives 0 to n - 1. The calls below pass the array sizes as plain numbers (5, 7 and 14), so an
    // entry added to an array is not drawn until its number is raised, and a removed one makes the
    // index run past the end.
    auto pick = [&](int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    const char* types[] = {"text/plain", "Multipart/Mixed", "application/vnd.ms-excel", "image/GIF",
                           "message/rfc822"};
    const char* names[] = {"charset", "Boundary", "name", "format", "x-mac-type", "delsp", "type"};
    // ASCII only: Python reads 8-bit header bytes as undecodable characters.
    const char* pieces[] = {"a", "Z", "0", " ", "=", ".", "/", "-", "\"", "\\", "(", ",", "?", "@"};
    std::vector<std::vector<std::string>> cases;
    // Keeps our objects until the end, because Python is run once for all cases after the loop.
    std::vector<std::pair<ComPtr<CKVBMessageContentType>, ComPtr<CKVBMessageContentDisposition>>> ours;
    for (int n = 0; n < 80; ++n) {
        std::string field = types[pick(5)];
        std::vector<std::string> used;
        // Draws up to three parameters. A name drawn twice is skipped, so a field can end up with
        // fewer, but no name occurs twice in it.
        for (int count = pick(4); count > 0; --count) {
            std::string name = names[pick(7)];
            if (std::find(used.begin(), used.end(), name) != used.end())
                continue;
            used.push_back(name);
            std::string value;
            // One to eight pieces, so the value is never empty and back() below has a character to
            // read.
            for (int length = 1 + pick(8); length > 0; --length)
                value += pieces[pick(14)];
            // Python takes the escaped backslash before a closing quote for an escaped quote.
            if (value.back() == '\\')
                value += 'e';
            // The separator stays on the line or folds it with CR LF TAB, so both readers must
            // also unfold.
            field += (pick(2) ? "; " : ";\r\n\t") + name + "=";
            // A value goes out unquoted in one case of three, and only when it holds neither a
            // quote nor a backslash. The others are quoted with both characters escaped: a"b is
            // written as "a\"b".
            if (pick(3) == 0 && value.find_first_of("\"\\") == std::string::npos) {
                field += value;
            } else {
                field += '"';
                for (char c : value)
                    field += c == '"' || c == '\\' ? "\\"s + c : std::string(1, c);
                field += '"';
            }
        }
        auto type = New<CKVBMessageContentType>();
        type->ParseField(field);
        auto disposition = New<CKVBMessageContentDisposition>();
        // Puts the same parameters behind a disposition type: text/plain; name=a becomes
        // attachment; name=a. Without a semicolon the start is field.size(), which gives an empty
        // rest, where npos would make substr throw.
        disposition->ParseField("attachment" + field.substr(field.find_first_of(";") == std::string::npos
                                                                ? field.size()
                                                                : field.find(';')));
        // The Python expressions address these by position: d[0] is the generated field, d[1] our
        // content type and d[2] our disposition.
        cases.push_back({field, type->AssembleField(), disposition->AssembleField()});
        ours.emplace_back(type, disposition);
    }
    // Parses one field as a header of its own and flattens its parameters: byte 1 between name and
    // value, byte 2 between pairs, neither of which the pieces above contain. The slice [1:] drops
    // the first pair, which is the type itself.
    const std::string params =
        "(lambda m, h: b'\\x02'.join(k.encode('latin-1') + b'\\x01' + v.encode('latin-1')"
        " for k, v in m.get_params(header=h)[1:]))"
        "(__import__('email').message_from_bytes(h.encode('ascii') + b': ' + d[{}] + b'\\r\\n\\r\\n',"
        " policy=__import__('email.policy').policy.compat32), h)";
    // Puts the index into the "{}" of the expression and binds the header name to h: forHeader(2,
    // "Content-Disposition") reads d[2] as a Content-Disposition field.
    auto forHeader = [&](int field, const char* header) {
        std::string text = params;
        text.replace(text.find("{}"), 2, std::to_string(field));
        return "(lambda h: " + text + ")('" + header + "')";
    };
    const auto python = vlm::test::RunPython(
        {"__import__('email').message_from_bytes(b'Content-Type: ' + d[0] + b'\\r\\n\\r\\n')"
         ".get_content_type().encode()",
         forHeader(0, "Content-Type"), forHeader(1, "Content-Type"), forHeader(2, "Content-Disposition")},
        cases);
    ASSERT_EQ(python.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(Escaped(cases[i][0]));
        const auto& [type, disposition] = ours[i];
        // Python gives the type in lower case while ours keeps the spelling of the field,
        // Multipart/Mixed for example, so ours is lowered before comparing.
        std::string contentType = type->TypeText() + "/" + type->SubTypeText();
        for (char& c : contentType)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(python[i][0], contentType);
        // Brings our list into the layout of the Python expression. Names are lowered because
        // Python returns them so; values keep their case.
        auto flat = [](const CKVBMessageParameters& list) {
            std::string text;
            for (const auto& pair : list.Pairs()) {
                std::string name = pair.name;
                for (char& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                text += (text.empty() ? "" : "\x02") + name + "\x01" + std::string(pair.value);
            }
            return text;
        };
        EXPECT_EQ(Escaped(python[i][1]), Escaped(flat(type->Parameters())));
        // The same list is expected again: column 1 was read from the generated field, column 2
        // from the field as we wrote it.
        EXPECT_EQ(Escaped(python[i][2]), Escaped(flat(type->Parameters())));
        EXPECT_EQ(Escaped(python[i][3]), Escaped(flat(disposition->Parameters())));
    }
}

} // namespace

} // namespace field_syntax_test
