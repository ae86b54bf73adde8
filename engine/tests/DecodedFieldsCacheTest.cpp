// The decoded address and Subject fields kept by the code page and header bytes they came from.
#include "engine/DecodedFieldsCache.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace decoded_fields_cache_test {

namespace {

// Checks a cache that hands decoded header fields back only for the same code page, byte source
// and bytes they were kept under. The tests build small header blocks, keep made-up fields for
// them through Keep and read them back through Find. Since the fields derive from a short name,
// the sender name alone shows which entry answered, or that none did. Each test makes its own
// cache, with the entry limit passed to its constructor, so no state passes between tests. Within
// a test the order of calls matters, because a Find also counts as a use of the entry.
constexpr LONG kUtf8 = 65001;
constexpr vlm::DecodedFrom kHeader = vlm::DecodedFrom::HeaderBytes;

// Builds fields that can be told apart by name: "one" gives the sender "one" with address "one@x",
// the recipient "to one" and the subject "re one". The recipient address is left null, so a test
// can check that a missing value comes back as missing. The name is widened character by
// character, so it must be plain ASCII.
vlm::DecodedFields FieldsNamed(const std::string& name) {
    const std::u16string wide(name.begin(), name.end());
    return {vlm::Bstr(wide), vlm::Bstr(wide + u"@x"), vlm::Bstr(u"to " + wide), vlm::Bstr(),
            vlm::Bstr(u"re " + wide)};
}

// Turns a lookup into one comparable text, so a miss shows up in a failed expectation as
// "(missed)" rather than as an empty name.
std::string SenderOf(const std::optional<vlm::DecodedFields>& fields) {
    if (!fields)
        return "(missed)";
    const std::u16string_view name = fields->senderName.View();
    return std::string(name.begin(), name.end());
}

// The text before the subject is 20 bytes long: 9 for "From: a@x", 2 for the line break and 9 for
// "Subject: ". Tests rely on this when they cut the subject back out with substr(20, 3), so
// subjects read that way need three letters, and a change to the prefix must change the 20 too.
std::string Block(const std::string& subject) {
    return "From: a@x\r\nSubject: " + subject + "\r\n\r\n";
}

} // namespace

TEST(DecodedFieldsCache, FindsEachOfSeveralBlocksLookedUpInTurn) {
    vlm::DecodedFieldsCache cache(4);
    // The same size and code page with other bytes: only the bytes tell them apart.
    const std::vector<std::string> blocks = {Block("one"), Block("two"), Block("six")};
    for (const std::string& block : blocks)
        cache.Keep(kUtf8, kHeader, block, FieldsNamed(block.substr(20, 3)));
    // Three rounds over three blocks show that a lookup leaves the other entries in place; a cache
    // remembering just the last block would miss here.
    for (int round = 0; round < 3; ++round) {
        for (const std::string& block : blocks) {
            const std::optional<vlm::DecodedFields> found = cache.Find(kUtf8, kHeader, block);
            EXPECT_EQ(SenderOf(found), block.substr(20, 3));
            ASSERT_TRUE(found);
            EXPECT_EQ(found->subject.View(), u"re " + std::u16string(block.begin() + 20, block.begin() + 23));
            EXPECT_EQ(found->recipientEmail.Get(), nullptr) << "a field without a value stays without";
        }
    }
}

TEST(DecodedFieldsCache, MissesWhatWasNeverKeptAsAsked) {
    vlm::DecodedFieldsCache cache(4);
    const std::string block = Block("one");
    cache.Keep(kUtf8, kHeader, block, FieldsNamed("one"));
    // Each row changes one part of the key and leaves the others as they were kept, so a false hit
    // points to the part that was not compared.
    const struct {
        const char* what;
        LONG codePage;
        vlm::DecodedFrom from;
        std::string bytes;
    } misses[] = {
        {"another code page", 1252, kHeader, block},
        {"the bytes of a whole window", kUtf8, vlm::DecodedFrom::WholeWindow, block},
        {"one byte more", kUtf8, kHeader, block + "x"},
        {"one byte less", kUtf8, kHeader, block.substr(1)},
        {"no bytes", kUtf8, kHeader, ""},
    };
    for (const auto& miss : misses)
        EXPECT_EQ(SenderOf(cache.Find(miss.codePage, miss.from, miss.bytes)), "(missed)") << miss.what;
    // The exact key still hits, so the misses above come from the changed keys and not from an
    // entry that was lost or never kept.
    EXPECT_EQ(SenderOf(cache.Find(kUtf8, kHeader, block)), "one");
}

TEST(DecodedFieldsCache, KeepsNoBlockOverTheLimit) {
    vlm::DecodedFieldsCache cache(4);
    // The limit is inclusive: a block of exactly kMaxHeaderBytes is kept, and one byte more is
    // not.
    const std::string atLimit(vlm::DecodedFieldsCache::kMaxHeaderBytes, 'a');
    const std::string overLimit = atLimit + "a";
    EXPECT_TRUE(vlm::DecodedFieldsCache::Keeps(atLimit));
    EXPECT_FALSE(vlm::DecodedFieldsCache::Keeps(overLimit));
    cache.Keep(kUtf8, kHeader, atLimit, FieldsNamed("at"));
    cache.Keep(kUtf8, kHeader, overLimit, FieldsNamed("over"));
    // The refused block must also leave the entry kept before it alone.
    EXPECT_EQ(SenderOf(cache.Find(kUtf8, kHeader, atLimit)), "at");
    EXPECT_EQ(SenderOf(cache.Find(kUtf8, kHeader, overLimit)), "(missed)");
}

// The entry let go when a new one comes is the one least recently kept or found.
TEST(DecodedFieldsCache, LetsGoOfTheLeastRecentlyUsedBeyondItsEntries) {
    vlm::DecodedFieldsCache cache(2);
    cache.Keep(kUtf8, kHeader, Block("one"), FieldsNamed("one"));
    cache.Keep(kUtf8, kHeader, Block("two"), FieldsNamed("two"));
    // This lookup is part of the setup: it makes "one" the more recently used, so that keeping
    // "six" pushes out "two" although "one" was kept first.
    EXPECT_EQ(SenderOf(cache.Find(kUtf8, kHeader, Block("one"))), "one");
    cache.Keep(kUtf8, kHeader, Block("six"), FieldsNamed("six"));
    EXPECT_EQ(SenderOf(cache.Find(kUtf8, kHeader, Block("two"))), "(missed)");
    EXPECT_EQ(SenderOf(cache.Find(kUtf8, kHeader, Block("one"))), "one");
    EXPECT_EQ(SenderOf(cache.Find(kUtf8, kHeader, Block("six"))), "six");
    // Keeping a block kept already replaces its entry rather than taking a second one.
    cache.Keep(kUtf8, kHeader, Block("six"), FieldsNamed("new"));
    EXPECT_EQ(SenderOf(cache.Find(kUtf8, kHeader, Block("six"))), "new");
    // The lookups above left "one" as the older of the two entries, so a second entry for "six"
    // would have pushed it out.
    EXPECT_EQ(SenderOf(cache.Find(kUtf8, kHeader, Block("one"))), "one");
}

// The parts of a block decoded one at a time join in one entry; a part kept again replaces only its
// own fields.
TEST(DecodedFieldsCache, JoinsThePartsOfABlockKeptOneAtATime) {
    vlm::DecodedFieldsCache cache(2);
    const std::string block = Block("one");
    // All the fields are filled in, but parts marks just some as decoded. The unmarked ones must
    // be ignored when entries join: the "recipient" part also carries a sender name, which must
    // not replace "sender".
    const auto part = [](const std::string& name, unsigned parts) {
        vlm::DecodedFields fields = FieldsNamed(name);
        fields.parts = parts;
        return fields;
    };
    cache.Keep(kUtf8, kHeader, block, part("subject", vlm::kDecodedSubject));
    std::optional<vlm::DecodedFields> found = cache.Find(kUtf8, kHeader, block);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->parts, vlm::kDecodedSubject);
    cache.Keep(kUtf8, kHeader, block, part("sender", vlm::kDecodedSender));
    // The second and last entry of the cache. Had the two keeps after it each taken an entry of
    // their own, this one would be gone.
    cache.Keep(kUtf8, kHeader, Block("two"), FieldsNamed("two"));
    cache.Keep(kUtf8, kHeader, block, part("recipient", vlm::kDecodedRecipient));
    cache.Keep(kUtf8, kHeader, block, part("again", vlm::kDecodedSubject));
    EXPECT_EQ(SenderOf(cache.Find(kUtf8, kHeader, Block("two"))), "two") << "one entry for the block";
    found = cache.Find(kUtf8, kHeader, block);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->parts, vlm::kDecodedAll);
    EXPECT_EQ(found->senderName.View(), u"sender");
    EXPECT_EQ(found->senderEmail.View(), u"sender@x");
    EXPECT_EQ(found->recipientName.View(), u"to recipient");
    // The subject was kept twice, first as "re subject", and the later one wins.
    EXPECT_EQ(found->subject.View(), u"re again");
}

// The hash a caller hands back is taken once for its bytes; handed back with other bytes it never finds
// the entry of the bytes it was taken for.
TEST(DecodedFieldsCache, TakesTheHashOnceAndNeverMatchesOtherBytesByIt) {
    vlm::DecodedFieldsCache cache(4);
    const std::string one = Block("one"), two = Block("two");
    std::optional<std::size_t> hash;
    // The hash goes in empty and comes back filled with the hash of the bytes.
    cache.Keep(kUtf8, kHeader, one, FieldsNamed("one"), &hash);
    ASSERT_TRUE(hash);
    EXPECT_EQ(*hash, std::hash<std::string_view>{}(one));
    EXPECT_EQ(SenderOf(cache.Find(kUtf8, kHeader, one, &hash)), "one");
    // A copy is handed in, so that hash still belongs to "one" for the last lookup whatever
    // happens to the copy.
    std::optional<std::size_t> carried = hash;
    EXPECT_EQ(SenderOf(cache.Find(kUtf8, kHeader, two, &carried)), "(missed)");
    cache.Keep(kUtf8, kHeader, two, FieldsNamed("two"));
    EXPECT_EQ(SenderOf(cache.Find(kUtf8, kHeader, two)), "two");
    EXPECT_EQ(SenderOf(cache.Find(kUtf8, kHeader, one, &hash)), "one");
}

} // namespace decoded_fields_cache_test
