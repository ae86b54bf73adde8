#include "framework/layers/PagePropertyMap.h"

#include "framework/tests/ComponentTestSupport.h"

#include <gtest/gtest.h>

using vlm::test::Items;
using vlm::test::PutProperty;

namespace {

// The members of a page, bound by a table built for this instance.
struct TestPage {
    LONG number = -1;
    std::string text = "stale";
    BOOL flag256 = -1;
    BOOL flag1 = -1;
    LONG missingNumber = -1;
    std::string missingText = "stale";
    BOOL missingFlag = -1;
    LONG skipped = 99;
    LONG wrongType = 98;
    LONG afterEnd = 97;

    std::vector<KVBPropertyMapEntry> Map() {
        return {
            {"Number", VT_I4, 0, &number},
            {"Text", VT_BSTR, 0, &text},
            {"Flag256", VT_BOOL, 0, &flag256},
            {"Flag1", VT_BOOL, 0, &flag1},
            {"MissingNumber", VT_I4, 0, &missingNumber},
            {"MissingText", VT_BSTR, 0, &missingText},
            {"MissingFlag", VT_BOOL, 0, &missingFlag},
            {"Skipped", VT_I4, 1, &skipped},
            {"WrongType", VT_R8, 0, &wrongType},
            {"", 0, 0, nullptr},
            {"AfterEnd", VT_I4, 0, &afterEnd},
        };
    }
};

class PagePropertyMap : public testing::Test {
protected:
    vlm::test::ComponentClasses classes;
    ComPtr<IKVBComponent> descriptor = New();

    static ComPtr<IKVBComponent> New() {
        ComPtr<IKVBComponent> d;
        EXPECT_EQ(CoCreateInstance(CLSID_KVBComponent, nullptr, CLSCTX_INPROC_SERVER, IKVBComponent::iid,
                                   reinterpret_cast<void**>(d.ReleaseAndGetAddressOf())),
                  S_OK);
        return d;
    }
};

TEST_F(PagePropertyMap, LoadTakesStoredValuesAndTheEmptyDefaultsForTheRest) {
    for (const auto& [name, value] : std::vector<std::pair<const char16_t*, vlm::Variant>>{
             {u"Number", vlm::Variant(42)},
             {u"Text", vlm::Variant(u"Größe")},
             {u"Flag256", vlm::Variant(256)},
             {u"Flag1", vlm::Variant(1)},
             {u"Skipped", vlm::Variant(5)},
             {u"WrongType", vlm::Variant(6)},
             {u"AfterEnd", vlm::Variant(7)},
         })
        PutProperty(descriptor.Get(), name, value);
    const std::vector<std::u16string> before = Items(descriptor.Get());

    TestPage page;
    KVBLoadPropertyMap(page.Map().data(), descriptor.Get());
    EXPECT_EQ(page.number, 42);
    EXPECT_EQ(page.text, "Gr\xC3\xB6\xC3\x9F"
                         "e");
    EXPECT_EQ(page.flag256, FALSE) << "only the low byte counts";
    EXPECT_EQ(page.flag1, TRUE);
    EXPECT_EQ(page.missingNumber, 0);
    EXPECT_EQ(page.missingText, "");
    EXPECT_EQ(page.missingFlag, FALSE);
    EXPECT_EQ(page.skipped, 99);
    EXPECT_EQ(page.wrongType, 98);
    EXPECT_EQ(page.afterEnd, 97) << "the table ends at the first entry without a member";
    EXPECT_EQ(Items(descriptor.Get()), before) << "loading creates nothing";
}

TEST_F(PagePropertyMap, SaveWritesMembersAndBooleansAsNumbers) {
    PutProperty(descriptor.Get(), u"Number", vlm::Variant(u"was text"));
    TestPage page;
    page.number = -5;
    page.text = "two\r\nlines";
    page.flag256 = 2;
    page.flag1 = TRUE;
    page.missingNumber = 0;
    page.missingText = "";
    page.missingFlag = FALSE;
    KVBSavePropertyMap(page.Map().data(), descriptor.Get());
    EXPECT_EQ(Items(descriptor.Get()),
              (std::vector<std::u16string>{u"Number=-5", u"Text='two\r\nlines'", u"Flag256=2", u"Flag1=1",
                                           u"MissingNumber=0", u"MissingText=''", u"MissingFlag=0"}));
    ComPtr<IKVBPropertyArray> properties = vlm::test::Properties(descriptor.Get());
    vlm::Variant flag;
    properties->get_ItemByName(vlm::Bstr(u"Flag1").Get(), flag.Get());
    EXPECT_EQ(flag.Type(), VT_I4) << "never VT_BOOL";

    // What was saved loads back into another page.
    TestPage again;
    KVBLoadPropertyMap(again.Map().data(), descriptor.Get());
    EXPECT_EQ(again.number, -5);
    EXPECT_EQ(again.text, page.text);
    EXPECT_EQ(again.flag256, 2);
    EXPECT_EQ(again.flag1, TRUE);

    // No table or no descriptor: nothing happens.
    KVBSavePropertyMap(nullptr, descriptor.Get());
    KVBSavePropertyMap(page.Map().data(), nullptr);
    KVBLoadPropertyMap(again.Map().data(), nullptr);
    EXPECT_EQ(again.number, -5);
}

} // namespace
