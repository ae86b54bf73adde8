// A message parsed in this process takes its address and Subject fields from the process's decoded
// fields whenever they are kept for its header bytes and code page.
#include "engine/DecodedFieldsCache.h"
#include "engine/Message.h"
#include "engine/tests/MessageTestSupport.h"
#include "framework/holders/CacheSupport.h"
#include "framework/registration/RegistryAccess.h"
#include "framework/tests/CollectionTestObjects.h"
#include "framework/tests/RegistryValues.h"
#include "framework/tests/TextTestObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace message_fields_cache_test {

using vlm::test::DataOver;
using vlm::test::Read;

namespace {

constexpr const char* kOptions = "Software\\Orvane\\Velmora\\Options";
constexpr vlm::DecodedFrom kHeader = vlm::DecodedFrom::HeaderBytes;

vlm::DecodedFields Seeded(const std::u16string& name) {
    return {vlm::Bstr(name), vlm::Bstr(u"seeded@x"), vlm::Bstr(name), vlm::Bstr(u"seeded@y"),
            vlm::Bstr(name)};
}

} // namespace

class MessageFieldsCache : public vlm::test::MessageFixture {
protected:
    // A message of this process (not of the components library, which has a cache of its own).
    static ComPtr<IKVBMessage> ParsedHere(const std::string& text) {
        ComPtr<CKVBMessage> message;
        EXPECT_EQ(vlm::CreateObject(message), S_OK);
        if (!message)
            return nullptr;
        EXPECT_EQ(message->put_FullMessageObject(DataOver(text).Get()), S_OK);
        EXPECT_EQ(message->Parse(), S_OK);
        return ComPtr<IKVBMessage>(message.Get());
    }

    ScopedModuleRegistrator module;
    ScopedClass cacheClass = ScopedClass::Of<CKVBCacheSupport>(CLSID_KVBCacheSupport);
};

TEST_F(MessageFieldsCache, MessagesParsedInTurnEachTakeTheirOwnKeptFields) {
    const std::string heads[] = {"From: Ann <a@x>\r\nSubject: first\r\n\r\n",
                                 "From: Bob <b@x>\r\nSubject: other\r\n\r\n"};
    const std::u16string names[] = {u"kept for the first", u"kept for the other"};
    for (int i = 0; i < 2; ++i)
        vlm::SharedDecodedFields().Keep(static_cast<LONG>(GetACP()), kHeader, heads[i], Seeded(names[i]));
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 2; ++i) {
            ComPtr<IKVBMessage> message = ParsedHere(heads[i] + "Body " + std::to_string(round) + "\r\n");
            const std::u16string& name = names[i];
            EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_SenderName),
                      std::string(name.begin(), name.end()));
            EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_RecipientEmail), "seeded@y");
        }
    }
}

TEST_F(MessageFieldsCache, AnotherCodePageDecodesAndKeepsItsOwn) {
    const std::string head = "From: \xC4\xE0 <a@x>\r\nSubject: \xC4\xE0\r\n\r\n";
    vlm::SharedDecodedFields().Keep(static_cast<LONG>(GetACP()), kHeader, head, Seeded(u"kept"));
    ASSERT_TRUE(KVBSetRegistryLong(kOptions, "DefaultCodePage", 1251));
    ComPtr<IKVBMessage> message = ParsedHere(head + "Body\r\n");
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Subject), "Да");
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_SenderName), "Да");
    const std::optional<vlm::DecodedFields> kept = vlm::SharedDecodedFields().Find(1251, kHeader, head);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->subject.View(), u"Да");
    ForgetSetting(kOptions, "DefaultCodePage");
    EXPECT_EQ(Read(ParsedHere(head + "Body\r\n").Get(), &IKVBMessage::get_Subject), "kept");
}

TEST_F(MessageFieldsCache, KeepsNothingForAHeaderBlockOverTheLimit) {
    const std::string head =
        "From: Ann <a@x>\r\nX-Filler: " + std::string(vlm::DecodedFieldsCache::kMaxHeaderBytes, 'f') +
        "\r\nSubject: long\r\n\r\n";
    ComPtr<IKVBMessage> message = ParsedHere(head + "Body\r\n");
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Subject), "long");
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_SenderName), "Ann");
    EXPECT_FALSE(vlm::SharedDecodedFields().Find(static_cast<LONG>(GetACP()), kHeader, head));
    const std::string shortHead = "From: Ann <a@x>\r\nSubject: short\r\n\r\n";
    Read(ParsedHere(shortHead + "Body\r\n").Get(), &IKVBMessage::get_Subject);
    EXPECT_TRUE(vlm::SharedDecodedFields().Find(static_cast<LONG>(GetACP()), kHeader, shortHead))
        << "a block within the limit is kept";
}

// Each part read on its own keeps what it decoded for the bytes the list was read from, never for the
// text the message held before (two blocks of one size that differ late).
TEST_F(MessageFieldsCache, KeepsEachPartReadAloneForTheTextReadLast) {
    const std::string heads[] = {"From: Ann <ann@x>\r\nTo: Cid <c@x>\r\nSubject: one\r\n\r\n",
                                 "From: Ann <ann@x>\r\nTo: Cid <c@x>\r\nSubject: two\r\n\r\n"};
    const LONG codePage = static_cast<LONG>(GetACP());
    ComPtr<CKVBMessage> message;
    ASSERT_EQ(vlm::CreateObject(message), S_OK);
    IKVBMessage* read = message.Get();
    for (int round = 0; round < 2; ++round) {
        for (const std::string& head : heads) {
            ASSERT_EQ(message->put_FullMessageObject(DataOver(head + "Body\r\n").Get()), S_OK);
            ASSERT_EQ(message->Parse(), S_OK);
            const std::string subject = head.substr(head.find("Subject: ") + 9, 3);
            EXPECT_EQ(Read(read, &IKVBMessage::get_Subject), subject);
            EXPECT_EQ(Read(read, &IKVBMessage::get_SenderEmail), "ann@x");
            EXPECT_EQ(Read(read, &IKVBMessage::get_RecipientName), "Cid");
            const std::optional<vlm::DecodedFields> kept =
                vlm::SharedDecodedFields().Find(codePage, kHeader, head);
            ASSERT_TRUE(kept) << head;
            // Only what was read: the sender's name and the recipient's address are left undecoded.
            EXPECT_EQ(kept->parts,
                      vlm::kDecodedSubject | vlm::kDecodedSenderEmail | vlm::kDecodedRecipientName);
            EXPECT_EQ(kept->subject.View(), std::u16string(subject.begin(), subject.end()));
            EXPECT_EQ(kept->senderEmail.View(), u"ann@x");
            EXPECT_EQ(kept->recipientName.View(), u"Cid");
        }
    }
}

// A message reading the addresses alone leaves the names undecoded, and reads them later as a message
// reading names and addresses together does.
TEST_F(MessageFieldsCache, ReadsTheNamesAfterTheAddressesAsTogether) {
    // A To of thousands of mailboxes, within the cache's limit and over it.
    const auto manyTo = [](int count) {
        std::string to = "To: ";
        for (int i = 0; i < count; ++i)
            to += (i ? ",\r\n " : "") + std::string("=?utf-8?Q?N=C3=A9?= <n") + std::to_string(i) + "@x>";
        return to + "\r\n";
    };
    const std::string fields[] = {
        "From: =?utf-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@x>\r\nTo: =?iso-8859-1?Q?Zo=EB?= <zoe@x>, a@x\r\n",
        "From: <=?utf-8?Q?a=C3=A9?=@x>\r\nTo: =?utf-8?Q?b?=@x (=?utf-8?B?w6k=?=)\r\n",
        "From: \"=?iso-8859-1?Q?Andr=E9?= Smith\" <as@x>\r\nTo: \"Smith, John\" <js@x>\r\n",
        "From: js@x (outer (inner) \\) end)\r\nTo: John (Jr.) <js@x>\r\n",
        "From: Team: =?utf-8?B?w6k=?= <a@x>, Bo <b@x>;\r\nTo: undisclosed-recipients:;, d@x\r\n",
        "From: Name only\r\nTo: =?utf-8?B?w6k=?= ann@x>\r\n",
        "From: \xC4rger <a@x>\r\nTo: J\xC3\xB6rg <j@x>\r\nContent-Type: text/plain; charset=windows-1251\r\n",
        "From: \r\nTo: ,b@x\r\n",
        "X-None: 1\r\n",
        "From: Ann <a@x>\r\n" + manyTo(1500),
        "From: Ann <a@x>\r\n" + manyTo(3000),
    };
    using Getter = HRESULT (IKVBMessage::*)(BSTR*);
    const Getter names[] = {&IKVBMessage::get_SenderName, &IKVBMessage::get_RecipientName};
    const Getter addresses[] = {&IKVBMessage::get_SenderEmail, &IKVBMessage::get_RecipientEmail};
    const LONG codePage = static_cast<LONG>(GetACP());
    for (const std::string& field : fields) {
        SCOPED_TRACE(field.substr(0, 60));
        // Each field's name and address read together by a message reading that field alone, of bytes
        // of its own, so no message finds what another kept.
        std::vector<std::string> expected;
        for (int i = 0; i < 2; ++i) {
            ComPtr<IKVBMessage> together =
                ParsedHere(field + "X-Read: together " + std::to_string(i) + "\r\n\r\nBody\r\n");
            expected.push_back(Read(together.Get(), names[i]));
            expected.push_back(Read(together.Get(), addresses[i]));
        }

        // Both addresses before both names, each name from a list parsed again; then each field's name
        // right after its address, from the list that read the address.
        const std::string head = field + "X-Read: apart\r\n\r\n";
        ComPtr<IKVBMessage> apart = ParsedHere(head + "Body\r\n");
        EXPECT_EQ(Read(apart.Get(), addresses[0]), expected[1]);
        EXPECT_EQ(Read(apart.Get(), addresses[1]), expected[3]);
        const std::optional<vlm::DecodedFields> kept =
            vlm::SharedDecodedFields().Find(codePage, kHeader, head);
        ASSERT_EQ(kept.has_value(), vlm::DecodedFieldsCache::Keeps(head));
        if (kept) {
            EXPECT_EQ(kept->parts, vlm::kDecodedSenderEmail | vlm::kDecodedRecipientEmail);
        }
        EXPECT_EQ(Read(apart.Get(), names[0]), expected[0]);
        EXPECT_EQ(Read(apart.Get(), names[1]), expected[2]);
        EXPECT_EQ(Read(apart.Get(), addresses[0]), expected[1]);

        ComPtr<IKVBMessage> inTurn = ParsedHere(field + "X-Read: in turn\r\n\r\nBody\r\n");
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(Read(inTurn.Get(), addresses[i]), expected[2 * i + 1]);
            EXPECT_EQ(Read(inTurn.Get(), names[i]), expected[2 * i]);
        }
    }
}

// Two messages of the same header bytes: the one asking a name after the other kept the address takes
// that address and decodes the name alone, keeping it beside the address.
TEST_F(MessageFieldsCache, AskingTheNameAddsItToTheAddressAnotherMessageKept) {
    const std::string head = "From: =?utf-8?Q?J=C3=B6rg?= <joerg@x>\r\nTo: Zo <zoe@x>\r\n\r\n";
    const LONG codePage = static_cast<LONG>(GetACP());
    ComPtr<IKVBMessage> first = ParsedHere(head + "Body\r\n");
    EXPECT_EQ(Read(first.Get(), &IKVBMessage::get_SenderEmail), "joerg@x");
    std::optional<vlm::DecodedFields> kept = vlm::SharedDecodedFields().Find(codePage, kHeader, head);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->parts, vlm::kDecodedSenderEmail);

    // The address kept is taken as it is, not decoded again with the name.
    vlm::DecodedFields seeded;
    seeded.parts = vlm::kDecodedSenderEmail;
    seeded.senderEmail = vlm::Bstr(u"kept@x");
    vlm::SharedDecodedFields().Keep(codePage, kHeader, head, seeded);
    ComPtr<IKVBMessage> second = ParsedHere(head + "Other body\r\n");
    EXPECT_EQ(Read(second.Get(), &IKVBMessage::get_SenderName), "Jörg");
    EXPECT_EQ(Read(second.Get(), &IKVBMessage::get_SenderEmail), "kept@x");
    kept = vlm::SharedDecodedFields().Find(codePage, kHeader, head);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->parts, vlm::kDecodedSender);
    EXPECT_EQ(kept->senderName.View(), u"Jörg");
    EXPECT_EQ(kept->senderEmail.View(), u"kept@x");

    ComPtr<IKVBMessage> third = ParsedHere(head + "Body\r\n");
    EXPECT_EQ(Read(third.Get(), &IKVBMessage::get_SenderName), "Jörg");
    EXPECT_EQ(Read(third.Get(), &IKVBMessage::get_RecipientName), "Zo");
    EXPECT_EQ(Read(third.Get(), &IKVBMessage::get_RecipientEmail), "zoe@x");
}

// A message without a body (a header as a server lists it) is known by its whole window and the byte
// the header's reading looked at behind it.
TEST_F(MessageFieldsCache, KnowsAMessageWithoutABodyByItsWindowAndTheByteBehind) {
    const std::string header = "From: Ann <a@x>\r\nSubject: listed";
    const std::string zeroBehind = header + '\0';
    vlm::SharedDecodedFields().Keep(static_cast<LONG>(GetACP()), vlm::DecodedFrom::WholeWindow, zeroBehind,
                                    Seeded(u"kept"));
    const struct {
        const char* what;
        std::string array;
        const char* subject;
    } cases[] = {
        {"the array's terminator behind", header, "kept"},
        {"another byte of a larger array behind", header + "\r\nTo: b@x\r\n", "listed"},
    };
    for (const auto& c : cases) {
        ComPtr<CKVBMessage> message;
        ASSERT_EQ(vlm::CreateObject(message), S_OK);
        ComPtr<IKVBDataObject> window = DataOver(c.array);
        ASSERT_EQ(window->put_Length(static_cast<LONG>(header.size())), S_OK);
        ASSERT_EQ(message->put_FullMessageObject(window.Get()), S_OK);
        ASSERT_EQ(message->Parse(), S_OK);
        EXPECT_EQ(Read(static_cast<IKVBMessage*>(message.Get()), &IKVBMessage::get_Subject), c.subject)
            << c.what;
    }
    EXPECT_FALSE(vlm::SharedDecodedFields().Find(static_cast<LONG>(GetACP()), kHeader, zeroBehind))
        << "kept apart from header bytes";
}

} // namespace message_fields_cache_test
