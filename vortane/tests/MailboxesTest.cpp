/*
 * Checks the parsing and assembly of single mailboxes and of address lists through their COM
 * members. Most tests are tables: a text goes into Parse, or names and addresses go in through the
 * put members, and what the getters or Assemble give back is compared with the expected row. Small
 * helpers create the objects and turn a whole list into name and address pairs that compare as one
 * string. Several list tests vary the order of calls, because entries are read on demand yet must
 * keep the settings held at the Parse. Two tests also run Python's email package on the same texts
 * as a second opinion.
 */
#include "vortane/Mailboxes.h"
#include "vortane/Mailbox.h"
#include "vortane/MessageParameters.h"
#include "vortane/tests/CodecTestSupport.h"
#include "vortane/tests/MimeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace mailboxes_test {

namespace {
using namespace std::string_literals;
using vlm::test::AnsiBstr;
using vlm::test::Escaped;
using vlm::test::Taken;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Uses EXPECT because gtest's ASSERT macros work only in functions returning void. A failed
// creation is therefore reported but does not stop the calling test.
ComPtr<CKVBMessageMailbox> NewMailbox() {
    ComPtr<CKVBMessageMailbox> mailbox;
    EXPECT_EQ(vlm::CreateObject(mailbox), S_OK);
    return mailbox;
}

// Each call gives a new list with its starting settings, so a test that compares two orders of
// reading needs one list for each order.
ComPtr<CKVBMessageMailboxes> NewList() {
    ComPtr<CKVBMessageMailboxes> list;
    EXPECT_EQ(vlm::CreateObject(list), S_OK);
    return list;
}

// A missing string comes back as "<null>", so it cannot pass for an empty text in a comparison.
std::string AssembledMailbox(IKVBMessageMailbox* mailbox) {
    BSTR text = nullptr;
    EXPECT_EQ(mailbox->Assemble(&text), S_OK);
    return Taken(text).value_or("<null>");
}

// An empty list is expected to assemble to "", not to "<null>".
std::string AssembledList(IKVBMessageMailboxes* list) {
    BSTR text = nullptr;
    EXPECT_EQ(list->Assemble(&text), S_OK);
    return Taken(text).value_or("<null>");
}

// Asks for the name and then the address of each index, in order. This also has an effect on the
// list: it makes entries that were still unread be read now. Tests that need another order of
// reading call the getters themselves. If get_Count fails, count stays 0 and no entries are
// returned.
Entries EntriesOf(IKVBMessageMailboxes* list) {
    LONG count = 0;
    EXPECT_EQ(list->get_Count(&count), S_OK);
    Entries entries;
    for (LONG i = 0; i < count; ++i) {
        BSTR name = nullptr;
        BSTR address = nullptr;
        EXPECT_EQ(list->get_FullName(i, &name), S_OK);
        EXPECT_EQ(list->get_Address(i, &address), S_OK);
        entries.emplace_back(Taken(name).value_or("<null>"), Taken(address).value_or("<null>"));
    }
    return entries;
}

// Reads with the starting settings and no held parameter block, so the result depends on the text
// alone.
Entries Parsed(std::string_view text) {
    auto list = NewList();
    EXPECT_EQ(list->Parse(AnsiBstr(text).Get()), S_OK);
    return EntriesOf(list.Get());
}

// Entries set through the list's members, never through its reader.
ComPtr<CKVBMessageMailboxes> ListOf(const Entries& entries) {
    auto list = NewList();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Index -1 appends. The entry has to exist before the next two calls, because put_FullName
        // and put_Address succeed without doing anything when the index is past the end. The
        // placeholder text is then replaced in both parts.
        EXPECT_EQ(list->put_Mailbox(-1, AnsiBstr("<x>").Get()), S_OK);
        EXPECT_EQ(list->put_FullName(static_cast<LONG>(i), AnsiBstr(entries[i].first).Get()), S_OK);
        EXPECT_EQ(list->put_Address(static_cast<LONG>(i), AnsiBstr(entries[i].second).Get()), S_OK);
    }
    return list;
}

// Two lists compare as one string, and a failure shows them whole. An empty list gives "", while a
// list with one blank entry gives "[ | ]", so the two stay distinct.
std::string Printed(const Entries& entries) {
    std::string text;
    for (const auto& [name, address] : entries)
        text += "[" + Escaped(name) + " | " + Escaped(address) + "]";
    return text;
}

// Reads one mailbox per row and checks both parts. Only the first address in angle brackets
// counts: in the row with a trailing "B" the rest is dropped. An angle bracket that is never
// closed runs to the end of the text.
TEST(Mailbox, ParsesNameAndAddress) {
    struct Case {
        std::string text, name, address;
    };
    // The last row needs the s suffix, since a plain literal would already end at the zero when
    // made into a string. The reader is expected to stop there: it sees just "name", which has no
    // angle brackets and so is taken as a bare address.
    const Case cases[] = {
        {"\"John Smith\" <john@example.org>", "John Smith", "john@example.org"},
        {"john@example.org", "", "john@example.org"},
        {"  <john@example.org>  ", "", "john@example.org"},
        {"John Q. Smith <jqs@example.org>", "John Q. Smith", "jqs@example.org"},
        // Blanks after a quoted part are skipped.
        {"\"John\" Smith <js@example.org>", "JohnSmith", "js@example.org"},
        {"Ann <ann@example.org> trailing \"B\" <b@example.org>", "Ann", "ann@example.org"},
        {"\"A \\\"Q\\\" \\\\B\" <a@example.org>", "A \"Q\" \\B", "a@example.org"},
        {"\"Smith, John\" <js@example.org>", "Smith, John", "js@example.org"},
        {"John\r\n Smith <js@example.org>", "John Smith", "js@example.org"},
        {"< spaced@example.org >", "", "spaced@example.org"},
        {"<unclosed@example.org", "", "unclosed@example.org"},
        // Comments: left out of the name; the name of a bare address when it has none.
        {"js@example.org (John Smith)", "John Smith", "js@example.org"},
        {"js@example.org (outer (inner) \\) end)", "outer (inner) ) end", "js@example.org"},
        {"John (Jr.) <js@example.org>", "John", "js@example.org"},
        {"(note) \"Ann\" <ann@example.org>", "Ann", "ann@example.org"},
        // Encoded words, also inside quotes, as many writers put them there.
        {"=?utf-8?B?w6k=?= <e@example.org>", "é", "e@example.org"},
        {"\"=?iso-8859-1?Q?Andr=E9?= Smith\" <as@example.org>", "André Smith", "as@example.org"},
        {"js@example.org (=?utf-8?Q?J=C3=BCrgen?=)", "Jürgen", "js@example.org"},
        {"", "", ""},
        {"\"\" <only@example.org>", "", "only@example.org"},
        {"name\0hidden <h@example.org>"s, "", "name"},
    };
    // Each row gets its own mailbox, so no name or address can remain from the row before.
    for (const auto& c : cases) {
        auto mailbox = NewMailbox();
        ASSERT_EQ(mailbox->Parse(AnsiBstr(c.text).Get()), S_OK);
        BSTR name = nullptr;
        BSTR address = nullptr;
        ASSERT_EQ(mailbox->get_FullName(&name), S_OK);
        ASSERT_EQ(mailbox->get_Address(&address), S_OK);
        // An optional is compared with a string here, so a missing name fails even in the rows
        // that expect an empty one.
        EXPECT_EQ(Taken(name), c.name) << Escaped(c.text);
        EXPECT_EQ(Taken(address), c.address) << Escaped(c.text);
    }
}

// A quoted local part keeps the quotes it needs, as Python's address reader gives it (rows without a
// reading of Python's own: it drops the quotes of a local part with two dots in a row, giving an
// address that is no longer one, and has no empty local part).
TEST(Mailbox, BareAddressesKeepTheQuotesTheirLocalPartNeeds) {
    // The python flag tells whether the row is also compared with Python's reading.
    struct Case {
        std::string text;
        Entries entries;
        bool python = true;
    };
    const std::vector<Case> cases = {
        {"\"a@b\"@example.com", {{"", "\"a@b\"@example.com"}}},
        {"\"john\"@example.com", {{"", "john@example.com"}}},
        {"\"john\".smith@example.com", {{"", "john.smith@example.com"}}},
        {"\"john smith\"@example.com (John)", {{"John", "\"john smith\"@example.com"}}},
        {"\"a\\\"b\"@example.com", {{"", "\"a\\\"b\"@example.com"}}},
        {"\"a\\\\b\"@example.com", {{"", "\"a\\\\b\"@example.com"}}},
        {"\"a,b\"@example.com, \"c;d\"@example.org",
         {{"", "\"a,b\"@example.com"}, {"", "\"c;d\"@example.org"}}},
        {"\"caf\xC3\xA9\"@example.com", {{"", "caf\xC3\xA9@example.com"}}},
        {"Name <\"a@b\"@example.com>", {{"Name", "\"a@b\"@example.com"}}},
        {"\"a..b\"@example.com", {{"", "\"a..b\"@example.com"}}, false},
        {"\".a\"@example.com", {{"", "\".a\"@example.com"}}, false},
        {"\"\"@example.com", {{"", "\"\"@example.com"}}, false},
    };
    // One row for each case marked python: the text to read, then the addresses expected from it.
    std::vector<std::vector<std::string>> oracle;
    for (const auto& c : cases) {
        EXPECT_EQ(Printed(Parsed(c.text)), Printed(c.entries)) << Escaped(c.text);
        // The single mailbox must give the same address as the list does. A row with two entries
        // has no single address to compare, so it is left to the list.
        if (c.entries.size() == 1) {
            auto mailbox = NewMailbox();
            ASSERT_EQ(mailbox->Parse(AnsiBstr(c.text).Get()), S_OK);
            BSTR address = nullptr;
            ASSERT_EQ(mailbox->get_Address(&address), S_OK);
            EXPECT_EQ(Taken(address), c.entries.front().second) << Escaped(c.text);
        }
        if (c.python) {
            std::string addresses;
            // Each address is closed by a \x01 byte, which the Python expression below writes in
            // the same way. The row with two addresses thus becomes first, \x01, second, \x01, and
            // a split at the wrong place shows up in the comparison.
            for (const auto& entry : c.entries)
                addresses += entry.second + '\x01';
            oracle.push_back({c.text, addresses});
        }
    }
    // The expression runs for each row, with d[0] as the row's text. Its answer for row i is
    // results[i][0].
    const auto results = vlm::test::RunPython(
        {"''.join(a.addr_spec + '\\x01' for a in __import__('email.policy').policy.default.header_factory("
         "'To', d[0].decode()).addresses).encode()"},
        oracle);
    // Must stop the test on a mismatch, because the loop below indexes both vectors with the same
    // i.
    ASSERT_EQ(results.size(), oracle.size());
    for (std::size_t i = 0; i < oracle.size(); ++i)
        EXPECT_EQ(Escaped(results[i][0]), Escaped(oracle[i][1])) << Escaped(oracle[i][0]);
}

TEST(Mailbox, AssemblesQuotedOrEncodedNames) {
    struct Case {
        std::string name, address;
        LONG allow8Bit, textEncoding;
        std::string expected;
    };
    // The two numbers in a row are the 8-bit setting and the text encoding. For a name with é the
    // rows expect 1, 0 to give a base64 word (?B?), 0, 1 to give a quoted-printable word (?Q?),
    // and 0, 0 to leave the bytes as they are inside quotes. An empty name leaves the address
    // alone in its angle brackets.
    const Case cases[] = {
        {"John Smith", "js@example.org", 1, 0, "\"John Smith\" <js@example.org>"},
        {"", "js@example.org", 1, 0, "<js@example.org>"},
        {"A \"Q\" \\B", "a@example.org", 1, 0, "\"A \\\"Q\\\" \\\\B\" <a@example.org>"},
        // No line break may reach the header: it could start a field of its own.
        {"Line\r\nBreak", "a@example.org\r\nBcc: x@example.org", 1, 0,
         "\"Line Break\" <a@example.org Bcc: x@example.org>"},
        // 8-bit names: encoded words stand bare, outside any quotes.
        {"José Martí", "jm@example.org", 1, 0, "=?utf-8?B?Sm9zw6kgTWFydMOt?= <jm@example.org>"},
        {"José", "j@example.org", 0, 1, "=?utf-8?Q?Jos=C3=A9?= <j@example.org>"},
        {"José", "j@example.org", 0, 0, "\"José\" <j@example.org>"},
        // Plain text that only looks like an encoded word is quoted.
        {"=?utf-8?Q?x?=", "q@example.org", 1, 0, "\"=?utf-8?Q?x?=\" <q@example.org>"},
    };
    // The settings are put before Assemble, which is where the name gets quoted or encoded.
    for (const auto& c : cases) {
        auto mailbox = NewMailbox();
        mailbox->put_Allow8BitHeaders(c.allow8Bit);
        mailbox->put_DefaultTextEncoding(c.textEncoding);
        mailbox->put_FullName(AnsiBstr(c.name).Get());
        mailbox->put_Address(AnsiBstr(c.address).Get());
        EXPECT_EQ(Escaped(AssembledMailbox(mailbox.Get())), Escaped(c.expected)) << Escaped(c.name);
    }
}

TEST(Mailbox, StartsWithDocumentedSettingsAndStampsTheHeldBlock) {
    auto mailbox = NewMailbox();
    // Starts at a value no getter should return, so a getter that leaves its argument untouched
    // cannot pass the first check.
    LONG value = -5;
    EXPECT_EQ(mailbox->get_Allow8BitHeaders(&value), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(mailbox->get_DefaultEncoding(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(mailbox->get_DefaultTextEncoding(&value), S_OK);
    EXPECT_EQ(value, 0);

    // The header charset object writes the charset of an encoded name into the held block.
    ComPtr<CKVBMessageParameters> block;
    ASSERT_EQ(vlm::CreateObject(block), S_OK);
    // The block starts with an unrelated field and no Content-Type, so a Content-Type found after
    // the assembly can only have been added since.
    block->KVBSetParamByName("MIME-Version", "1.0");
    mailbox->put_Parameters(block.Get());
    mailbox->put_FullName(AnsiBstr("Zoë").Get());
    mailbox->put_Address(AnsiBstr("z@example.org").Get());
    EXPECT_EQ(AssembledMailbox(mailbox.Get()), "=?utf-8?B?Wm/Dqw==?= <z@example.org>");
    const vlm::HeaderValue* type = block->KVBFindParamValue("Content-Type");
    // Fatal on failure, because the next check dereferences the pointer.
    ASSERT_NE(type, nullptr);
    EXPECT_NE(type->find("charset=\"utf-8\""), std::string::npos) << *type;
}

TEST(Mailboxes, SplitsAddressLists) {
    struct Case {
        std::string text;
        Entries entries;
    };
    // The first three rows differ only in how the entries are separated: commas, commas with
    // folded lines, and semicolons. They must all read alike, and the comma inside the quoted name
    // must not split.
    const Entries three = {
        {"Smith, John", "js@example.org"}, {"", "ann@example.org"}, {"Bo", "bo@example.org"}};
    // An empty item between two commas is an entry with both parts empty, and so is a blank after
    // the last comma. Only a line break after the last comma adds nothing, and an empty text gives
    // no entries at all. A semicolon separates entries outside a group but ends the group inside
    // one. A group that is never closed still gives its members.
    const Case cases[] = {
        {"\"Smith, John\" <js@example.org>, ann@example.org, Bo <bo@example.org>", three},
        {"\"Smith, John\" <js@example.org>,\r\n\tann@example.org,\r\n\tBo <bo@example.org>", three},
        {"\"Smith, John\" <js@example.org>; ann@example.org;Bo <bo@example.org>", three},
        {"", {}},
        {"a@example.org,,b@example.org", {{"", "a@example.org"}, {"", ""}, {"", "b@example.org"}}},
        {"a@example.org, ", {{"", "a@example.org"}, {"", ""}}},
        {"a@example.org,\r\n", {{"", "a@example.org"}}},
        {"a@example.org\r\n", {{"", "a@example.org"}}},
        // A line break inside an item is folding.
        {"John\r\n Smith\r\n <js@example.org>, b@example.org",
         {{"John Smith", "js@example.org"}, {"", "b@example.org"}}},
        // Separators inside comments and angle brackets do not split.
        {"x@example.org (Smith, John), <odd,local@example.org>",
         {{"Smith, John", "x@example.org"}, {"", "odd,local@example.org"}}},
        // Groups: the name is no mailbox, the members are entries, the end adds none.
        {"undisclosed-recipients:;", {}},
        {"undisclosed-recipients: ;", {}},
        {"Team: a@example.org, Bo <b@example.org>;, c@example.org",
         {{"", "a@example.org"}, {"Bo", "b@example.org"}, {"", "c@example.org"}}},
        {"\"Odd: name\" <o@example.org>", {{"Odd: name", "o@example.org"}}},
        {"Team: a@example.org", {{"", "a@example.org"}}},
        {"=?utf-8?B?w6k=?= <e@example.org>, =?iso-8859-1?Q?Andr=E9?= <a@example.org>",
         {{"é", "e@example.org"}, {"André", "a@example.org"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Printed(Parsed(c.text)), Printed(c.entries)) << Escaped(c.text);
}

TEST(Mailboxes, AssemblesEntriesOnFoldedLines) {
    // The three entries cover the three forms written: a quoted name, no name, and an encoded
    // name. The comma in the first name is inside quotes, so it cannot be taken for a separator.
    auto list = ListOf({{"Smith, John", "js@example.org"}, {"", "ann@example.org"}, {"é", "e@example.org"}});
    EXPECT_EQ(
        AssembledList(list.Get()),
        "\"Smith, John\" <js@example.org>,\r\n\t<ann@example.org>,\r\n\t=?utf-8?B?w6k=?= <e@example.org>");
    EXPECT_EQ(AssembledList(NewList().Get()), "");
}

TEST(Mailboxes, ByIndexMembers) {
    // The rules checked here: a negative index is refused, except that put_Mailbox takes -1 to
    // append. An index past the end is accepted without effect by the getters, by put_FullName,
    // put_Address and Remove, but is refused by put_Mailbox.
    auto list = NewList();
    ASSERT_EQ(list->Parse(AnsiBstr("a@example.org, B <b@example.org>").Get()), S_OK);

    BSTR text = nullptr;
    EXPECT_EQ(list->get_Mailbox(1, &text), S_OK);
    EXPECT_EQ(Taken(text), "\"B\" <b@example.org>");
    // The list has entries 0 and 1, so index 2 is past the end. The call succeeds but hands back
    // no string, which differs from the empty string of an entry without a name.
    EXPECT_EQ(list->get_Mailbox(2, &text), S_OK);
    EXPECT_EQ(Taken(text), std::nullopt);
    EXPECT_EQ(list->get_FullName(2, &text), S_OK);
    EXPECT_EQ(Taken(text), std::nullopt);

    // The list had two entries, so C becomes index 2. The put at 0 then replaces the whole entry,
    // giving it a name it did not have.
    EXPECT_EQ(list->put_Mailbox(-1, AnsiBstr("C <c@example.org>").Get()), S_OK);
    EXPECT_EQ(list->put_Mailbox(0, AnsiBstr("\"A\" <a2@example.org>").Get()), S_OK);
    EXPECT_EQ(list->put_FullName(9, AnsiBstr("ignored").Get()), S_OK);
    EXPECT_EQ(list->put_Address(9, AnsiBstr("ignored").Get()), S_OK);
    EXPECT_EQ(list->Remove(9), S_OK);
    const Entries afterPuts = {{"A", "a2@example.org"}, {"B", "b@example.org"}, {"C", "c@example.org"}};
    EXPECT_EQ(Printed(EntriesOf(list.Get())), Printed(afterPuts));

    // Rejected indexes change nothing.
    EXPECT_EQ(list->get_Mailbox(-1, &text), E_INVALIDARG);
    EXPECT_EQ(list->put_Mailbox(-2, AnsiBstr("x@example.org").Get()), E_INVALIDARG);
    // With three entries, 3 is the first index past the end. Appending is done with -1 only, not
    // by naming the next free index.
    EXPECT_EQ(list->put_Mailbox(3, AnsiBstr("x@example.org").Get()), E_INVALIDARG);
    EXPECT_EQ(list->put_FullName(-1, AnsiBstr("x").Get()), E_INVALIDARG);
    EXPECT_EQ(list->get_Address(-1, &text), E_INVALIDARG);
    EXPECT_EQ(list->Remove(-1), E_INVALIDARG);
    EXPECT_EQ(Printed(EntriesOf(list.Get())), Printed(afterPuts));

    // Removing B moves C from index 2 down to 1.
    EXPECT_EQ(list->Remove(1), S_OK);
    EXPECT_EQ(Printed(EntriesOf(list.Get())), Printed(Entries{afterPuts[0], afterPuts[2]}));
    EXPECT_EQ(list->RemoveAll(), S_OK);
    EXPECT_TRUE(EntriesOf(list.Get()).empty());
}

// Parse reads an entry when it is first asked for: whenever that is, and whatever is asked first, the
// entry reads with the list's settings of the Parse.
TEST(Mailboxes, EntriesReadLaterReadAsAtTheParse) {
    // The byte C4 is Д in windows-1251 and Ä in windows-1252, so each name shows which of the two
    // encodings it was read with.
    const std::string text = "\xC4rger <a@example.org>, \xC4rger <b@example.org>, \xC4rger <c@example.org>";
    const Entries atParse = {
        {"Дrger", "a@example.org"}, {"Дrger", "b@example.org"}, {"Дrger", "c@example.org"}};
    auto list = NewList();
    ComPtr<CKVBMessageParameters> block;
    ASSERT_EQ(vlm::CreateObject(block), S_OK);
    // The charset named here is not a known one, so the default encoding decides how the bytes are
    // read.
    block->KVBSetParamByName("Content-Type", "text/plain; charset=x-unknown");
    list->put_Parameters(block.Get());
    list->put_DefaultEncoding(1251);
    ASSERT_EQ(list->Parse(AnsiBstr(text).Get()), S_OK);
    // Nothing has been read from the list yet. If an entry took its settings when first asked for
    // instead of at the Parse, its name would now come out with Ä.
    list->put_DefaultEncoding(1252);
    list->put_Parameters(nullptr);

    // A member put on an unread entry keeps the other member as read.
    EXPECT_EQ(list->put_FullName(1, AnsiBstr("Bo").Get()), S_OK);
    EXPECT_EQ(list->put_Address(2, AnsiBstr("c2@example.org").Get()), S_OK);
    EXPECT_EQ(Printed(EntriesOf(list.Get())),
              Printed(Entries{atParse[0], {"Bo", "b@example.org"}, {"Дrger", "c2@example.org"}}));

    // The same rule for Assemble as the first call after the settings change. One list is still
    // unread at that point, the other was read in full before it. Both are assembled under 1252,
    // so only the time of reading differs between them.
    auto assembled = NewList();
    assembled->put_DefaultEncoding(1251);
    ASSERT_EQ(assembled->Parse(AnsiBstr(text).Get()), S_OK);
    assembled->put_DefaultEncoding(1252);
    auto eager = NewList();
    eager->put_DefaultEncoding(1251);
    ASSERT_EQ(eager->Parse(AnsiBstr(text).Get()), S_OK);
    // Called for its effect alone: it makes the list read its entries while 1251 is still set.
    EntriesOf(eager.Get());
    eager->put_DefaultEncoding(1252);
    EXPECT_EQ(AssembledList(assembled.Get()), AssembledList(eager.Get()));
}

// One list reads field after field, as a message's From and To: each Parse leaves only its own
// entries, read with the held block's charset as it is then, whatever the last one left read or unread.
TEST(Mailboxes, ParsesFieldAfterFieldAlike) {
    auto list = NewList();
    ComPtr<CKVBMessageParameters> block;
    ASSERT_EQ(vlm::CreateObject(block), S_OK);
    block->KVBSetParamByName("Content-Type", "text/plain; charset=windows-1251");
    list->put_Parameters(block.Get());
    // The fields go from three entries to one, to none, to two, so an entry left over from the
    // field before would show. In windows-1251 the bytes C4 E0 read as Да, and +AGE- is plain
    // text.
    const struct {
        std::string text;
        Entries entries;
    } fields[] = {
        {"=?iso-8859-1?Q?Andr=E9?= <a@x>, \xC4rger <b@x>, c@x",
         {{"André", "a@x"}, {"Дrger", "b@x"}, {"", "c@x"}}},
        {"\xC4\xE0 <d@x>", {{"Да", "d@x"}}},
        {"", {}},
        {"Plain +AGE- <e@x>, =?utf-8?Q?=C3=A9?= <f@x>", {{"Plain +AGE-", "e@x"}, {"é", "f@x"}}},
    };
    // The second round lets the first field follow the last one and reads each text again on a
    // list that has already been used.
    for (int round = 0; round < 2; ++round) {
        for (const auto& field : fields) {
            ASSERT_EQ(list->Parse(AnsiBstr(field.text).Get()), S_OK);
            EXPECT_EQ(Printed(EntriesOf(list.Get())), Printed(field.entries)) << Escaped(field.text);
        }
    }
    // The block is changed without being put again, so the list has to look at the block it holds
    // at each Parse. In UTF-7 +AGE- stands for the letter a, which turns the name that stayed as
    // written above into "Plain a".
    block->KVBSetParamByName("Content-Type", "text/plain; charset=utf-7");
    ASSERT_EQ(list->Parse(AnsiBstr("Plain +AGE- <e@x>").Get()), S_OK);
    EXPECT_EQ(Printed(EntriesOf(list.Get())), Printed(Entries{{"Plain a", "e@x"}}))
        << "the block as it is now";
}

// Addresses read first, their names undecoded, then the names: every entry as a list reading name and
// address together gives it, and so do a member put and the assembly after.
TEST(Mailboxes, AddressesReadBeforeTheNamesReadAsBothTogether) {
    // A long list in which each name and address carries its own number, so a name given to the
    // wrong entry is noticed. Entry 7 reads as "Né 7" with n7@x, since an underscore in a ?Q? word
    // means a blank.
    std::string many;
    for (int i = 0; i < 5000; ++i)
        many +=
            (i ? ", " : "") + "=?utf-8?Q?N=C3=A9_"s + std::to_string(i) + "?= <n" + std::to_string(i) + "@x>";
    const std::string texts[] = {
        "=?utf-8?Q?J=C3=B6rg?= <joerg@x>, =?iso-8859-1?Q?Zo=EB?= <zoe@x>",
        // Encoded words where the address is: they stay as written.
        "<=?utf-8?Q?a=C3=A9?=@x>, =?utf-8?Q?b?=@x (=?utf-8?B?w6k=?=), =?utf-8?Q?c?=@x",
        "\"=?iso-8859-1?Q?Andr=E9?= Smith\" <as@x>, \"a@b\"@host, \"john\"@host, \"Smith, John\" <js@x>",
        "js@x (outer (inner) \\) end), John (Jr.) <js@x>, (note) \"Ann\" <ann@x>",
        "Team: =?utf-8?B?w6k=?= <a@x>, Bo <b@x>;, c@x, undisclosed-recipients:;, d@x",
        "Name only, =?utf-8?B?w6k=?=, <unclosed@x, Ann ann@x>, \"open quote <q@x>",
        "\xC4rger <a@x>, J\xC3\xB6rg <j@x>, \xC4\xE0@x (\xC4\xE0), =?utf-8?Q?\xC4?= <e@x>",
        "a@x,,b@x, ",
        "name\0hidden <h@x>"s,
        "",
        many,
    };
    ComPtr<CKVBMessageParameters> block;
    ASSERT_EQ(vlm::CreateObject(block), S_OK);
    block->KVBSetParamByName("Content-Type", "text/plain; charset=x-unknown");
    // Gives lists that are equal but share nothing they have read, so each can be asked in a
    // different order. Parse comes last because it fixes the settings for the entries.
    auto newList = [&](const std::string& text) {
        auto list = NewList();
        list->put_Parameters(block.Get());
        list->put_DefaultEncoding(1251);
        EXPECT_EQ(list->Parse(AnsiBstr(text).Get()), S_OK);
        return list;
    };
    for (const std::string& text : texts) {
        // Only the start of the text goes into failure messages, as the longest one has 5000
        // entries.
        const std::string shown = Escaped(text.substr(0, 60));
        auto together = newList(text);
        // Reads name and address together for each entry. This is the reference for the list read
        // the other way.
        const Entries expected = EntriesOf(together.Get());
        auto apart = newList(text);
        LONG count = 0;
        ASSERT_EQ(apart->get_Count(&count), S_OK);
        ASSERT_EQ(static_cast<std::size_t>(count), expected.size()) << shown;
        // Asks for all the addresses before any name, so each entry passes through the state in
        // which only its address has been read.
        for (LONG i = 0; i < count; ++i) {
            BSTR address = nullptr;
            ASSERT_EQ(apart->get_Address(i, &address), S_OK);
            EXPECT_EQ(Taken(address), expected[static_cast<std::size_t>(i)].second) << shown << " " << i;
        }
        // Now the names are read too, and the addresses are asked for a second time and must not
        // have changed.
        EXPECT_EQ(Printed(EntriesOf(apart.Get())), Printed(expected)) << shown;

        // The puts below go to index 0, which an empty list does not have.
        if (count == 0)
            continue;
        // A name read after the address, and after a member put and other settings, is read with the
        // settings of the Parse.
        auto put = newList(text);
        auto putTogether = newList(text);
        BSTR name = nullptr;
        BSTR address = nullptr;
        // The two lists differ only here: one has had the name of entry 0 read, the other just its
        // address. After the same puts on both, their assembled texts must still agree.
        ASSERT_EQ(putTogether->get_FullName(0, &name), S_OK);
        ASSERT_EQ(put->get_Address(0, &address), S_OK);
        Taken(name);
        Taken(address);
        for (auto* list : {put.Get(), putTogether.Get()}) {
            // Replacing the address must not lose the name that has not been read yet. The later
            // entries are also unread here, and Assemble has to read them with the settings from
            // before these puts.
            ASSERT_EQ(list->put_Address(0, AnsiBstr("put@x").Get()), S_OK);
            ASSERT_EQ(list->put_DefaultEncoding(1252), S_OK);
            ASSERT_EQ(list->put_Parameters(nullptr), S_OK);
        }
        EXPECT_EQ(AssembledList(put.Get()), AssembledList(putTogether.Get())) << shown;
    }
}

// Python's readers get back the names and addresses we wrote, and so does our own reader.
TEST(Mailboxes, PythonReadsWhatWeAssemble) {
    // Each name holds something with a meaning of its own in an address field, or text that has to
    // be encoded. The order matters, because the list of three below picks names by index: 9 is
    // "José Martí".
    const std::vector<std::string> names = {
        "John Smith", "Smith, John",   "A \"quoted\" word", "back\\slash",
        "semi;colon", "colon: here",   "(not a comment)",   "<not an address>",
        "at@sign",    "José Martí",    "日本語 テキスト",   "Zoë \"Z\" Zed",
        "",           "Line\r\nBreak",
    };
    std::vector<Entries> lists;
    for (std::size_t i = 0; i < names.size(); ++i)
        lists.push_back({{names[i], "user" + std::to_string(i) + "@example.org"}});
    lists.push_back(
        {{names[0], "a@example.org"}, {names[1], "b.c+d@example.org"}, {names[9], "e@example.org"}});

    // Python reads an unfolded value, as its message parser hands it over.
    std::vector<std::vector<std::string>> cases;
    for (const auto& entries : lists) {
        // Built through the put members, so the reader has no part in the text until it is
        // compared below.
        auto list = ListOf(entries);
        const std::string assembled = AssembledList(list.Get());
        // The one intended loss: a line break in a name is written as a single blank.
        Entries expected = entries;
        for (auto& [name, address] : expected)
            if (name == "Line\r\nBreak")
                name = "Line Break";
        EXPECT_EQ(Printed(Parsed(assembled)), Printed(expected)) << Escaped(assembled);
        std::string joined;
        // Each name ends in \x01 and each address in \x02, just as both Python expressions print
        // them, so names and addresses cannot run into each other.
        for (const auto& [name, address] : expected)
            joined += name + '\x01' + address + '\x02';
        cases.push_back({assembled, joined});
    }
    const std::string registry = "''.join(a.display_name + '\\x01' + a.addr_spec + '\\x02' for a in "
                                 "__import__('email.policy').policy.default.header_factory('To', "
                                 "d[0].decode().replace('\\r\\n', '')).addresses).encode()";
    const std::string utils =
        "''.join(n + '\\x01' + a + '\\x02' for n, a in "
        "__import__('email.utils').utils.getaddresses([d[0].decode().replace('\\r\\n', '')])).encode()";
    const auto results = vlm::test::RunPython({registry, utils}, cases);
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(Escaped(results[i][0]), Escaped(cases[i][1])) << Escaped(cases[i][0]);
        // getaddresses does not decode encoded words, so its names can be compared only where the
        // assembled text has none. The header registry does decode them and is compared for each
        // list.
        if (cases[i][0].find("=?") == std::string::npos) {
            EXPECT_EQ(Escaped(results[i][1]), Escaped(cases[i][1])) << Escaped(cases[i][0]);
        }
    }
}

// Unbalanced pieces, deep nesting and very long lines are read to the end without harm, and what is
// written from them holds no line break but the folds between entries.
TEST(Mailboxes, HostileInputFinishes) {
    // Large enough that reading with one nested call per bracket, or going back over the text for
    // each character, would show as a crash or a very long run.
    const std::size_t n = 100000;
    const std::vector<std::string> inputs = {
        std::string(n, '"'),
        "\"" + std::string(n, 'a'),
        std::string(n, '<'),
        std::string(n, '>'),
        std::string(n, '('),
        std::string(n, ')'),
        "a@example.org (" + std::string(n, '(') + std::string(n, ')') + ") b@example.org",
        std::string(n, '\\'),
        std::string(n, ','),
        std::string(n, ';'),
        std::string(n, ':'),
        std::string(n, '\n'),
        "=?utf-8?B?" + std::string(n, 'w') + " <x@example.org>",
        std::string(n, 'x') + "@example.org",
        "Team:" + std::string(n / 2, ';') + std::string(n / 2, ':'),
    };
    for (const auto& input : inputs) {
        auto list = NewList();
        ASSERT_EQ(list->Parse(AnsiBstr(input).Get()), S_OK) << input.substr(0, 20);
        // Assembling needs each entry of the list, so it also forces the reading that Parse leaves
        // for later.
        const std::string assembled = AssembledList(list.Get());
        // Each line break must be the middle of a comma, CR, LF, tab fold. In "<a>,\r\n\t<b>" the
        // search stops at 4, the comparison covers 3 to 6, and the search goes on at 7, behind the
        // fold.
        for (std::size_t at = 0; (at = assembled.find_first_of("\r\n", at)) != std::string::npos; at += 3)
            ASSERT_EQ(assembled.compare(at - 1, 4, ",\r\n\t"), 0) << input.substr(0, 20);

        // A single mailbox has no entries to fold between, so its text may hold no line break at
        // all.
        auto mailbox = NewMailbox();
        ASSERT_EQ(mailbox->Parse(AnsiBstr(input).Get()), S_OK);
        EXPECT_EQ(AssembledMailbox(mailbox.Get()).find_first_of("\r\n"), std::string::npos);
    }
}

} // namespace

} // namespace mailboxes_test
