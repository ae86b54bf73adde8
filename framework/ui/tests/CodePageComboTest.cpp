/*
 * Checks how a combo box is filled with code pages: which rows appear, in what order, and which
 * index is answered for the wanted page. A fake multi-language service stands in for the system's
 * in the first test, so the set of known pages is fixed there; the sorted test runs against the
 * real one. Fill turns a filled box into plain strings that can be compared as a whole. The last
 * test is about the text field of an editable combo box instead.
 */
#include "framework/ui/CodePageCombo.h"
#include "framework/tests/TextTestObjects.h"
#include "framework/ui/ComboBox.h"
#include "platform/atl/ComClass.h"
#include "platform/atl/Enumerator.h"
#include "platform/mlang/MultiLanguage.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

// Lets the snapshot enumerator hand out MIMECPINFO records. The record holds its texts in fixed
// arrays, so assignment copies it whole and Discard has nothing to free. The specialization has to
// stand before the first use that would instantiate the template.
template <> struct vlm::EnumItemCopy<MIMECPINFO, MIMECPINFO> {
    static HRESULT CopyOut(const MIMECPINFO& from, MIMECPINFO* to) {
        *to = from;
        return S_OK;
    }
    static void Discard(MIMECPINFO*) {}
};

namespace {

// A multi-language service that knows the code pages of knownPages only (and lists none while
// failEnumeration is set).
class FakeMultiLanguage final : public vlm::ComClass<FakeMultiLanguage, IMultiLanguage> {
public:
    // Static because the object is made through its class registration and the tests hold no
    // pointer to it. The values outlive a test, so whoever sets one that would disturb others has
    // to put it back.
    static inline std::vector<UINT> knownPages;
    static inline bool failEnumeration = false;
    static inline DWORD askedFlags = 0;

    HRESULT EnumCodePages(DWORD flags, IEnumCodePage** out) override {
        // Noted before the failure exit, so the flags are known for a failed call too.
        askedFlags = flags;
        if (failEnumeration)
            return E_FAIL;
        // Just the code page number is filled in, the rest of a record stays zero; the shown names
        // therefore cannot come from here.
        std::vector<MIMECPINFO> records;
        for (const UINT page : knownPages) {
            MIMECPINFO record{};
            record.uiCodePage = page;
            records.push_back(record);
        }
        return vlm::CreateSnapshotEnumerator<IEnumCodePage, MIMECPINFO>(std::move(records), out);
    }
    HRESULT GetNumberOfCodePageInfo(UINT*) override { return E_NOTIMPL; }
    HRESULT GetCodePageInfo(UINT, PMIMECPINFO) override { return E_NOTIMPL; }
    HRESULT GetFamilyCodePage(UINT, UINT*) override { return E_NOTIMPL; }
    HRESULT GetCharsetInfo(BSTR, PMIMECSETINFO) override { return E_NOTIMPL; }
    HRESULT IsConvertible(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT ConvertString(DWORD*, DWORD, DWORD, BYTE*, UINT*, BYTE*, UINT*) override { return E_NOTIMPL; }
    HRESULT ConvertStringToUnicode(DWORD*, DWORD, CHAR*, UINT*, OLECHAR*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT ConvertStringFromUnicode(DWORD*, DWORD, OLECHAR*, UINT*, CHAR*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT ConvertStringReset() override { return E_NOTIMPL; }
    HRESULT GetRfc1766FromLcid(LCID, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetLcidFromRfc1766(LCID*, BSTR) override { return E_NOTIMPL; }
    HRESULT EnumRfc1766(IEnumRfc1766**) override { return E_NOTIMPL; }
    HRESULT GetRfc1766Info(LCID, PRFC1766INFO) override { return E_NOTIMPL; }
    HRESULT CreateConvertCharset(UINT, UINT, DWORD, IMLangConvertCharset**) override { return E_NOTIMPL; }
};

class CodePageCombo : public testing::Test {
protected:
    // Fills a new combo box (sorted or not) for codePage; the answer and the box's items as
    // "name=code page".
    std::pair<int, std::vector<std::string>> Fill(UINT codePage, DWORD style = 0) {
        // The widget dies with this call, which is why the rows are copied out as text. The style
        // is set before filling, so that sorting applies to rows as they are added.
        QComboBox widget;
        vlm::ui::SetComboStyle(&widget, style);
        vlm::ui::ComboBox combo;
        combo.SubclassWidget(&widget);
        const int index = KVBFillCodePageCombo(combo, codePage);
        std::vector<std::string> items;
        for (int i = 0; i < combo.GetCount(); ++i)
            items.push_back(combo.GetLBText(i) + "=" + std::to_string(combo.GetItemData(i)));
        return {index, items};
    }
};

TEST_F(CodePageCombo, ListsTheTableRowsTheServiceKnowsInTableOrder) {
    ScopedClass service = ScopedClass::Of<FakeMultiLanguage>(CLSID_CMultiLanguage);
    FakeMultiLanguage::knownPages = {65001, 1252, 437};
    // 28591 is not among the known pages, and 437 is known but gets no row. The answer 0 for a
    // missing page is also the index of the first row, so it does not tell the two apart.
    const auto [missing, items] = Fill(28591);
    EXPECT_EQ(FakeMultiLanguage::askedFlags, 0x20001u);
    EXPECT_EQ(items,
              (std::vector<std::string>{"Universal (UTF-8)=65001", "Western European (Windows)=1252"}));
    EXPECT_EQ(missing, 0) << "not listed";
    EXPECT_EQ(Fill(1252).first, 1);

    // More than one batch of ten, and code pages that share a name.
    FakeMultiLanguage::knownPages = {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 874, 50221, 50222};
    const auto [index, many] = Fill(50222);
    ASSERT_EQ(many.size(), 12u);
    EXPECT_EQ(many[index], "Japanese (JIS-Allow 1 byte Kana)=50222");
    EXPECT_EQ(many[index - 1], "Japanese (JIS-Allow 1 byte Kana)=50221");

    // Failure leaves the box empty and answers 0. The flag is static, hence the reset right after
    // the check.
    FakeMultiLanguage::failEnumeration = true;
    EXPECT_EQ(Fill(1252), (std::pair<int, std::vector<std::string>>{0, {}}));
    FakeMultiLanguage::failEnumeration = false;
}

TEST_F(CodePageCombo, ASortedListAnswersWhereTheCodePageEndedUp) {
    // The system's own service: every row of the table is a mail code page it converts.
    const auto [index, items] = Fill(1200, vlm::ui::CBS_SORT);
    EXPECT_EQ(items.size(), 43u);
    // Cuts "Universal Alphabet=1200" to "Universal Alphabet", so the numbers take no part in the
    // order and rows sharing a name compare as equal.
    const auto name = [](const std::string& item) {
        return QString::fromStdString(item.substr(0, item.find('=')));
    };
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), [&](const std::string& a, const std::string& b) {
        return QString::compare(name(a), name(b), Qt::CaseInsensitive) < 0;
    }));
    // Must hold before the cast below: -1 would become a huge index.
    ASSERT_GE(index, 0);
    EXPECT_EQ(items[static_cast<std::size_t>(index)], "Universal Alphabet=1200")
        << "rows added after it sort before it";
}

TEST(KVBComboBox, ItsTextFieldOffersTheVariablesMenu) {
    QComboBox widget;
    // A QComboBox has a line edit only while editable, so this precedes the attaching.
    widget.setEditable(true);
    CKVBComboBox combo;
    ASSERT_TRUE(combo.SubclassWidget(&widget));
    widget.show();
    EXPECT_EQ(combo.GetEdit().GetWidget(), widget.lineEdit());
    EXPECT_EQ(widget.lineEdit()->contextMenuPolicy(), Qt::CustomContextMenu);
}

} // namespace
