/*
 * Exercises a list of header fields on its own, without parsing a message. Pairs keep their order,
 * and a name index beside them answers lookups in any ASCII letter case, so much of the work here
 * is to change the list and then check that both still agree. Adding a name that is already there
 * joins the values in one pair with "\r\n\n" between them, and Assemble splits them into header
 * lines again. The helpers turn byte strings into BSTR arguments and results back into bytes, so
 * that cases can be written and compared as plain strings. Each test builds lists of its own and
 * depends on no other.
 */
#include "vortane/MessageParameters.h"
#include "vortane/tests/CodecTestSupport.h"
#include "vortane/tests/MimeTestSupport.h"

#include "platform/com/Stream.h"
#include "platform/com/VariantHolder.h"
#include "platform/testing/DispatchCall.h"

#include <gtest/gtest.h>

#include <functional>

namespace message_parameters_test {

namespace {
using namespace std::string_literals;
using vlm::test::AnsiBstr;
using vlm::test::Contents;
using vlm::test::Escaped;
using vlm::test::Pairs;
using vlm::test::Taken;
using vlm::testing::DispatchGet;
using vlm::testing::DispatchOutcome;
using vlm::testing::DispIdOf;

// Pairs are added in the order given and through the public add, so a repeated name in adds is
// joined to its first pair and does not become a second one.
ComPtr<CKVBMessageParameters> NewList(const Pairs& adds = {}) {
    ComPtr<CKVBMessageParameters> list;
    EXPECT_EQ(vlm::CreateObject(list), S_OK);
    for (const auto& [name, value] : adds)
        EXPECT_EQ(list->AddParamByName(AnsiBstr(name).Get(), AnsiBstr(value).Get()), S_OK);
    return list;
}

// An absent name is a success with a null string, which becomes nothing here; a field with an
// empty value becomes "". The two must not be mixed up in expectations.
std::optional<std::string> ByName(IKVBMessageParameters* list, std::string_view name) {
    BSTR value = nullptr;
    EXPECT_EQ(list->get_ParamByName(AnsiBstr(name).Get(), &value), S_OK);
    return Taken(value);
}

// A null result shows up as "<null>", so it cannot pass for the empty text that a list without
// pairs gives.
std::string Assembled(IKVBMessageParameters* list) {
    BSTR text = nullptr;
    EXPECT_EQ(list->Assemble(&text), S_OK);
    return Taken(text).value_or("<null>");
}

// Joining moves a later occurrence up to the first: "b" was added after Subject, yet its line
// comes out before it. Order is kept among fields of one name, not between those and other fields.
TEST(MessageParameters, RepeatedFieldJoinsOnePairAndAssemblesAsSeveralLines) {
    auto list = NewList({{"Received", "a"}, {"Subject", "s"}, {"received", "b"}});
    LONG count = 0;
    EXPECT_EQ(list->get_ParamCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Contents(*list), (Pairs{{"Received", "a\r\n\nb"}, {"Subject", "s"}}));
    EXPECT_EQ(Assembled(list.Get()), "Received: a\r\nReceived: b\r\nSubject: s\r\n");

    // A put by name replaces the whole joined value, so both earlier occurrences are gone and one
    // line is left. The stored spelling "Received" stays.
    EXPECT_EQ(list->put_ParamByName(AnsiBstr("RECEIVED").Get(), AnsiBstr("c").Get()), S_OK);
    EXPECT_EQ(Contents(*list), (Pairs{{"Received", "c"}, {"Subject", "s"}}));
    EXPECT_EQ(list->ReplaceParamByName(AnsiBstr("subject").Get(), AnsiBstr("t").Get()), S_OK);
    // Replacing an absent name appends it as a new pair. Replacing by index is not implemented, as
    // the last check records.
    EXPECT_EQ(list->ReplaceParamByName(AnsiBstr("New").Get(), AnsiBstr("n").Get()), S_OK);
    EXPECT_EQ(Contents(*list), (Pairs{{"Received", "c"}, {"Subject", "t"}, {"New", "n"}}));
    EXPECT_EQ(list->ReplaceParam(0, AnsiBstr("x").Get()), E_NOTIMPL);
}

TEST(MessageParameters, NamesMatchInAnyLetterCaseAndKeepTheirFirstSpelling) {
    auto list = NewList({{"Content-Type", "text/plain"}, {"X-\xC4rger", "1"}});
    struct Case {
        std::string name;
        std::optional<std::string> value;
    } cases[] = {
        {"Content-Type", "text/plain"},
        {"content-type", "text/plain"},
        {"CONTENT-TYPE", "text/plain"},
        {"Content-Type ", std::nullopt},
        {"ContentType", std::nullopt},
        {"", std::nullopt},
        // Folding is ASCII only: a byte from 0x80 up matches itself alone.
        {"x-\xC4RGER", "1"},
        {"x-\xE4rger", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Escaped(c.name));
        EXPECT_EQ(ByName(list.Get(), c.name), c.value);
        // The answer is 1 for a hit, not the -1 of VARIANT_TRUE, so has starts at -1 to catch both
        // a getter that writes nothing and a change to that convention.
        LONG has = -1;
        EXPECT_EQ(list->HasParamByName(AnsiBstr(c.name).Get(), &has), S_OK);
        EXPECT_EQ(has, c.value ? 1 : 0);
        // The lookup used from C++ returns a null pointer for an absent name and has to agree with
        // the COM members on what counts as the same name.
        EXPECT_EQ(list->KVBFindParamValue(c.name) != nullptr, c.value.has_value());
    }
    // The add joins the existing pair, whose name keeps the spelling it was first stored with.
    EXPECT_EQ(list->AddParamByName(AnsiBstr("content-TYPE").Get(), AnsiBstr("x").Get()), S_OK);
    EXPECT_EQ(list->Pairs()[0].name, "Content-Type");
}

// Only A to Z fold, at every place of a name: a byte 0x20 away from another is the same name
// only when they are a letter's two cases.
TEST(MessageParameters, OnlyAsciiLettersFoldAtAnyPlaceOfAName) {
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // Flipping bit 0x20 turns 'A' (0x41) into 'a' (0x61), which must match. It also turns '@'
        // (0x40) into '`' (0x60) and '[' into '{', which must stay different names.
        const char other = static_cast<char>(byte ^ 0x20);
        // The places cover the first and last byte of a 17-byte name and both sides of bytes 8 and
        // 16, so folding that works on several bytes at a time is checked at its edges too.
        for (std::size_t at : {0, 5, 7, 8, 12, 15, 16}) {
            std::string name(17, '-'), renamed(17, '-');
            name[at] = c;
            renamed[at] = other;
            SCOPED_TRACE(Escaped(name));
            auto list = NewList({{name, "v"}});
            EXPECT_EQ(ByName(list.Get(), renamed), letter ? std::optional<std::string>("v") : std::nullopt);
        }
    }
}

// A name folds alike whatever its length, however long names are held while folding.
TEST(MessageParameters, NamesOfAnyLengthMatchInAnyLetterCase) {
    // The lengths lie on both sides of 64 and far beyond it, so a change in how names are held
    // while folding shows up here.
    for (std::size_t length : {1, 63, 64, 65, 1000}) {
        SCOPED_TRACE(length);
        const std::string upper(length, 'N'), lower(length, 'n');
        // Differs from upper in the last character alone. Folding or comparing that stopped short
        // of the end would join the two fields.
        const std::string other = upper.substr(0, length - 1) + "M";
        auto list = NewList({{upper, "a"}, {other, "o"}, {lower, "b"}});
        EXPECT_EQ(Contents(*list), (Pairs{{upper, "a\r\n\nb"}, {other, "o"}}));
        EXPECT_EQ(ByName(list.Get(), lower), "a\r\n\nb");
        // Removing the first pair moves the other one down to index 0, and the lookups that follow
        // have to find it there and no longer find the removed name.
        EXPECT_EQ(list->RemoveByName(AnsiBstr(lower).Get()), S_OK);
        EXPECT_EQ(Contents(*list), (Pairs{{other, "o"}}));
        EXPECT_EQ(ByName(list.Get(), lower.substr(0, length - 1) + "m"), "o");
        EXPECT_EQ(ByName(list.Get(), upper), std::nullopt);
    }
}

// Every byte survives the way in and out, and a zero byte is part of a name, not its end.
TEST(MessageParameters, KeepsEveryByteOfNamesAndValues) {
    // The s suffix keeps the zero bytes in the literals. If names ended at a zero byte, "A\0B" and
    // "A" would be one name and the list would hold a single joined pair. The CR LF at the end of
    // the value belongs to it and is not trimmed.
    const std::string name = "A\0B"s, prefix = "A", value = "\x01\x80\xFF\xE9t\0\r\n"s;
    auto list = NewList({{name, value}, {prefix, "p"}});
    EXPECT_EQ(Contents(*list), (Pairs{{name, value}, {prefix, "p"}}));
    EXPECT_EQ(ByName(list.Get(), "a\0b"s), value);
    EXPECT_EQ(ByName(list.Get(), "a"), "p");
    BSTR got = nullptr;
    EXPECT_EQ(list->get_ParamName(0, &got), S_OK);
    EXPECT_EQ(Taken(got), name);
}

// A value is cut at each LF LF, and a CR right before it goes with the separator: "a\r\n\nb" gives
// "a" and "b", and so does "a\n\nb". An empty piece is still written as "N: " unless it is the
// last one, and a value that is empty as a whole gives "N:" without the blank. A CR LF followed by
// a tab is folding and stays inside its line.
TEST(MessageParameters, AssemblesEachValueShapeAsHeaderLines) {
    struct Case {
        const char* what;
        std::string value, lines;
    } cases[] = {
        {"empty value: no blank", "", "N:\r\n"},
        {"plain", "v", "N: v\r\n"},
        {"folded value as stored", "a\r\n\tb", "N: a\r\n\tb\r\n"},
        {"two occurrences", "a\r\n\nb", "N: a\r\nN: b\r\n"},
        {"three occurrences", "a\r\n\nb\r\n\nc", "N: a\r\nN: b\r\nN: c\r\n"},
        {"empty last occurrence is left out", "a\r\n\n", "N: a\r\n"},
        {"empty first occurrence is written", "\r\n\nb", "N: \r\nN: b\r\n"},
        {"empty middle occurrence is written", "a\r\n\n\r\n\nc", "N: a\r\nN: \r\nN: c\r\n"},
        {"only a separator", "\r\n\n", "N: \r\n"},
        {"bare LF LF keeps the byte before it", "a\n\nb", "N: a\r\nN: b\r\n"},
        {"separator at the very start", "\n\nb", "N: \r\nN: b\r\n"},
        {"single LF is no separator", "a\nb", "N: a\nb\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<CKVBMessageParameters> list = NewList();
        // Set directly, the value is stored with its separators as written, so shapes that adding
        // fields one by one might not produce can be tested as well.
        list->KVBSetParamByName("N", c.value);
        // Both sides are escaped so that a failure shows the CR and LF bytes, which are what
        // differs in these cases.
        EXPECT_EQ(Escaped(Assembled(list.Get())), Escaped(c.lines));
    }
    EXPECT_EQ(Assembled(NewList().Get()), "");
}

// Past the end holds nothing: success, no result, no change. Below zero: E_INVALIDARG, no change.
// Getters always leave their result null there.
TEST(MessageParameters, IndexesPastTheEndHoldNothingAndNegativeIndexesAreInvalid) {
    const Pairs start{{"A", "1"}, {"B", "2"}};
    using Getter = HRESULT (IKVBMessageParameters::*)(LONG, BSTR*);
    using Putter = HRESULT (IKVBMessageParameters::*)(LONG, BSTR);
    // A pointer that is neither null nor a real string. It is only compared, never read or freed,
    // and shows that the getter wrote null itself.
    const BSTR sentinel = reinterpret_cast<BSTR>(uintptr_t{0x10});
    struct Call {
        const char* what;
        std::function<HRESULT(IKVBMessageParameters*, LONG)> call;
    };
    // The inner lambda copies getter, because the parameter is gone by the time the returned
    // function is called.
    auto get = [&](Getter getter) {
        return [=](IKVBMessageParameters* l, LONG i) {
            BSTR v = sentinel;
            HRESULT hr = (l->*getter)(i, &v);
            EXPECT_EQ(v, nullptr);
            if (v != sentinel)
                SysFreeString(v);
            return hr;
        };
    };
    auto put = [](Putter putter) {
        return [=](IKVBMessageParameters* l, LONG i) { return (l->*putter)(i, AnsiBstr("x").Get()); };
    };
    const Call calls[] = {
        {"Param get", get(&IKVBMessageParameters::get_Param)},
        {"ParamName get", get(&IKVBMessageParameters::get_ParamName)},
        {"Param put", put(&IKVBMessageParameters::put_Param)},
        {"ParamName put", put(&IKVBMessageParameters::put_ParamName)},
        {"Remove", [](IKVBMessageParameters* l, LONG i) { return l->Remove(i); }},
    };
    for (const auto& call : calls) {
        // With two pairs, 2 is the first index past the end. The smallest LONG is written as
        // -2147483647 - 1 because 2147483648 on its own does not fit the type. Both extremes would
        // expose an index check that overflows.
        for (LONG index : {-1, -2147483647 - 1, 2, 3, 2147483647}) {
            SCOPED_TRACE(std::string(call.what) + " at " + std::to_string(index));
            auto list = NewList(start);
            EXPECT_EQ(call.call(list.Get(), index), index < 0 ? E_INVALIDARG : S_OK);
            EXPECT_EQ(Contents(*list), start);
            // Looking up the second pair shows that the refused call left the name index alone as
            // well as the pairs.
            EXPECT_EQ(ByName(list.Get(), "b"), "2");
        }
    }
}

TEST(MessageParameters, ByIndexMembersReadAndChangeThePairAtTheIndex) {
    auto list = NewList({{"A", "1"}, {"B", "2"}});
    BSTR got = nullptr;
    EXPECT_EQ(list->get_Param(1, &got), S_OK);
    EXPECT_EQ(Taken(got), "2");
    EXPECT_EQ(list->get_ParamName(1, &got), S_OK);
    EXPECT_EQ(Taken(got), "B");
    EXPECT_EQ(list->put_Param(0, AnsiBstr("one").Get()), S_OK);
    // A null string is stored as an empty value. Reading it back gives an empty string, not null,
    // so the pair still counts as present.
    EXPECT_EQ(list->put_Param(1, nullptr), S_OK);
    EXPECT_EQ(Contents(*list), (Pairs{{"A", "one"}, {"B", ""}}));
    EXPECT_EQ(list->get_Param(1, &got), S_OK);
    EXPECT_EQ(Taken(got), "");
}

// Every removal leaves each remaining pair findable under its name at its new position.
TEST(MessageParameters, RemovalKeepsTheNameIndexInStep) {
    // The members differ in how they pick a pair but share the work of renumbering: after
    // Remove(0), B moves from 1 to 0 and C from 2 to 1. An index left at the old positions would
    // answer C's value for B. Removing an absent name succeeds and changes nothing.
    struct Case {
        const char* what;
        std::function<HRESULT(IKVBMessageParameters*)> remove;
        Pairs left;
    } cases[] = {
        {"first by index", [](auto* l) { return l->Remove(0); }, {{"B", "2"}, {"C", "3"}}},
        {"middle by index", [](auto* l) { return l->Remove(1); }, {{"A", "1"}, {"C", "3"}}},
        {"last by index", [](auto* l) { return l->Remove(2); }, {{"A", "1"}, {"B", "2"}}},
        {"first by name",
         [](auto* l) { return l->RemoveByName(AnsiBstr("a").Get()); },
         {{"B", "2"}, {"C", "3"}}},
        {"absent name",
         [](auto* l) { return l->RemoveByName(AnsiBstr("D").Get()); },
         {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        {"all", [](auto* l) { return l->RemoveAll(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto list = NewList({{"A", "1"}, {"B", "2"}, {"C", "3"}});
        EXPECT_EQ(c.remove(list.Get()), S_OK);
        EXPECT_EQ(Contents(*list), c.left);
        // Removed names are looked up too, so an entry left behind in the name index is found as
        // well as a wrong position.
        for (const char* name : {"A", "B", "C"}) {
            auto expected =
                std::find_if(c.left.begin(), c.left.end(), [&](auto& p) { return p.first == name; });
            EXPECT_EQ(ByName(list.Get(), name),
                      expected == c.left.end() ? std::nullopt : std::optional(expected->second))
                << name;
        }
        // A name added after the removal lands at the end and is found there.
        EXPECT_EQ(list->AddParamByName(AnsiBstr("Z").Get(), AnsiBstr("z").Get()), S_OK);
        EXPECT_EQ(ByName(list.Get(), "z"), "z");
        EXPECT_EQ(list->Pairs().back().name, "Z");
    }
}

// The occurrences live in one joined pair, so a single removal takes "a" and "b" together and X
// moves to the front.
TEST(MessageParameters, RemovingByNameDropsEveryOccurrence) {
    auto list = NewList({{"Received", "a"}, {"X", "x"}, {"Received", "b"}});
    EXPECT_EQ(list->RemoveByName(AnsiBstr("RECEIVED").Get()), S_OK);
    EXPECT_EQ(Contents(*list), (Pairs{{"X", "x"}}));
    EXPECT_EQ(Assembled(list.Get()), "X: x\r\n");
}

// A renamed pair is found under its new name only; when the new name is another pair's too, the
// later pair in list order answers, and removing either leaves the other findable.
TEST(MessageParameters, RenamingMovesThePairInTheNameIndex) {
    // Renaming, unlike adding, does not join values: two pairs may then share a name, and both
    // stay in the list with their own values.
    auto list = NewList({{"A", "1"}, {"B", "2"}, {"C", "3"}});
    EXPECT_EQ(list->put_ParamName(0, AnsiBstr("First").Get()), S_OK);
    EXPECT_EQ(ByName(list.Get(), "first"), "1");
    EXPECT_EQ(ByName(list.Get(), "a"), std::nullopt);
    EXPECT_EQ(list->Pairs()[0].name, "First");

    // The list now reads First, B, b with the values 1, 2, 3. The last one answers "3" until it is
    // removed, and then "2" has to become findable again.
    EXPECT_EQ(list->put_ParamName(2, AnsiBstr("b").Get()), S_OK);
    EXPECT_EQ(ByName(list.Get(), "B"), "3");
    EXPECT_EQ(ByName(list.Get(), "C"), std::nullopt);
    EXPECT_EQ(list->Remove(2), S_OK);
    EXPECT_EQ(ByName(list.Get(), "B"), "2");

    // This gives the earlier pair the shared name last, and still "2" answers. What decides is the
    // place in the list, not which pair was named most recently.
    EXPECT_EQ(list->put_ParamName(0, AnsiBstr("B").Get()), S_OK);
    EXPECT_EQ(ByName(list.Get(), "b"), "2");
    EXPECT_EQ(list->Remove(1), S_OK);
    EXPECT_EQ(ByName(list.Get(), "b"), "1");
}

// A missing place for the result is an error even where the name or index is valid, unlike an
// absent name or an index past the end, which count as success.
TEST(MessageParameters, NullOutPointersAreRefused) {
    auto list = NewList({{"A", "1"}});
    EXPECT_EQ(list->get_Param(0, nullptr), E_POINTER);
    EXPECT_EQ(list->get_ParamByName(AnsiBstr("A").Get(), nullptr), E_POINTER);
    EXPECT_EQ(list->get_ParamName(0, nullptr), E_POINTER);
    EXPECT_EQ(list->get_ParamCount(nullptr), E_POINTER);
    EXPECT_EQ(list->HasParamByName(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(list->Assemble(nullptr), E_POINTER);
}

TEST(MessageParameters, ManyFieldsStayFindable) {
    auto list = NewList();
    constexpr int kFields = 10000;
    for (int i = 0; i < kFields; ++i)
        list->KVBAddParamByName("X-Field-" + std::to_string(i), std::to_string(i));
    // The repeats hit the fields 0, 7, 14 up to 343 in another letter case, so they join existing
    // pairs and the count stays at 10000.
    for (int i = 0; i < 50; ++i)
        list->KVBAddParamByName("X-FIELD-" + std::to_string(i * 7), "again");
    LONG count = 0;
    EXPECT_EQ(list->get_ParamCount(&count), S_OK);
    EXPECT_EQ(count, kFields);
    // Field 0 reads "0\r\n\nagain" and field 97 just "97". The limit 350 is 50 * 7, the first
    // multiple that got no repeat.
    for (int i = 0; i < kFields; i += 97)
        EXPECT_EQ(ByName(list.Get(), "x-field-" + std::to_string(i)),
                  std::to_string(i) + (i % 7 == 0 && i < 350 ? "\r\n\nagain" : ""));
    // Removing the first of so many pairs shifts all the others by one. The lookup of the last
    // field shows that the shift reached the end of the list.
    EXPECT_EQ(list->Remove(0), S_OK);
    EXPECT_EQ(ByName(list.Get(), "x-field-9999"), "9999");
    EXPECT_EQ(list->Pairs()[0].name, "X-Field-1");
}

// Implementation leads from an interface pointer back to the C++ object. A COM object of another
// kind has to give null, since treating it as this class would read memory that is laid out
// differently, and null gives null.
TEST(MessageParameters, TheObjectBehindAnInterfaceIsReachableForThisLibraryOnly) {
    auto list = NewList();
    IKVBMessageParameters* asInterface = list.Get();
    EXPECT_EQ(CKVBMessageParameters::Implementation(asInterface), list.Get());
    ComPtr<IStream> other;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, other.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(CKVBMessageParameters::Implementation(other.Get()), nullptr);
    EXPECT_EQ(CKVBMessageParameters::Implementation(nullptr), nullptr);
}

// Scripts reach the list by name through IDispatch.
TEST(MessageParameters, AnswersScriptsThroughItsDispatchTable) {
    auto list = NewList({{"Subject", "hello"}});
    IDispatch* dispatch = list.Get();
    // Clients that bind early store these numbers and call by them without asking for the name, so
    // an id must stay with its member even if members are reordered. The spelling "paramByName"
    // shows that names are matched in any letter case.
    struct Case {
        const char16_t* name;
        DISPID id;
    } cases[] = {{u"Param", 1},      {u"paramByName", 2},    {u"ParamName", 3},
                 {u"ParamCount", 4}, {u"Remove", 5},         {u"RemoveByName", 6},
                 {u"RemoveAll", 7},  {u"HasParamByName", 8}, {u"AddParamByName", 9},
                 {u"Assemble", 10},  {u"ReplaceParam", 11},  {u"ReplaceParamByName", 12}};
    for (const auto& c : cases)
        EXPECT_EQ(DispIdOf(dispatch, c.name), c.id);

    // ParamByName is a property with an argument, so a script's read passes the name through a
    // property get. The field is found although the case differs from "Subject".
    const DispatchOutcome value = DispatchGet(dispatch, u"ParamByName", {vlm::Variant(u"SUBJECT")});
    EXPECT_EQ(value.hr, S_OK);
    // Fatal on purpose: bstrVal may be read only when the variant really holds a string.
    ASSERT_EQ(value.result.Type(), VT_BSTR);
    EXPECT_EQ(std::u16string_view(value.result->bstrVal), u"hello");

    const DispatchOutcome count = DispatchGet(dispatch, u"ParamCount");
    EXPECT_EQ(count.hr, S_OK);
    EXPECT_EQ(count.result->vt, VT_I4);
    EXPECT_EQ(count.result->lVal, 1);
}

} // namespace

} // namespace message_parameters_test
