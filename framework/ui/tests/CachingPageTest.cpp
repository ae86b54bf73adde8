/*
 * Opens the configuration sheet of a test component, works the two check boxes of its caching page
 * as a user would, and compares what the component's property list then holds. Configure blocks
 * while the sheet is modal, so clicks and checks on the live boxes run inside the driver callback,
 * and stored items are read back after it returns. Put plants starting numbers before a sheet
 * opens.
 */
#include "framework/tests/ComponentTestSupport.h"
#include "framework/ui/tests/SheetTestComponent.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"

#include <QCheckBox>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

class CachingPage : public testing::Test {
protected:
    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    ComPtr<CKVBSheetTestProcessor> component;

    // A fatal failure here keeps gtest from running the test body, so the tests can use component
    // without checking it.
    void SetUp() override { ASSERT_EQ(vlm::CreateObject(component), S_OK); }
    void Put(const char16_t* name, LONG value) {
        vlm::test::PutProperty(component->Descriptor(), name, vlm::Variant(value));
    }
    // Configure with the caching page made current; driver sees its two boxes.
    LONG Configure(std::function<void(QDialog&, QCheckBox& enable, QCheckBox& session)> driver) {
        vlm::ui::testing::ScopedModalDriver user([&](QDialog& window) {
            window.findChild<QTabWidget*>()->setCurrentIndex(1);
            auto* enable = qobject_cast<QCheckBox*>(vlm::ui::FindControl(&window, IDC_KVB_CACHE_ENABLE));
            auto* session = qobject_cast<QCheckBox*>(vlm::ui::FindControl(&window, IDC_KVB_CACHE_SESSION));
            // ASSERT leaves this callback alone, not the test; it comes before the two pointers
            // are turned into references.
            ASSERT_TRUE(enable && session);
            driver(window, *enable, *session);
        });
        LONG flags = 1;
        EXPECT_EQ(static_cast<IKVBUserInterface*>(component.Get())->Configure(nullptr, &flags), S_OK);
        return flags;
    }
    std::vector<std::u16string> CacheItems() {
        const std::vector<std::u16string> items = vlm::test::Items(component->Descriptor());
        // The caching values close the list, after the component's own; the range needs at least
        // two items.
        return {items.end() - 2, items.end()};
    }
};

TEST_F(CachingPage, SessionBoxFollowsEnableCachingAndKeepsItsValueWhileDisabled) {
    EXPECT_EQ(Configure([](QDialog& window, QCheckBox& enable, QCheckBox& session) {
                  EXPECT_FALSE(enable.isChecked());
                  EXPECT_TRUE(session.isChecked());
                  EXPECT_FALSE(session.isEnabled());
                  enable.click();
                  EXPECT_TRUE(session.isEnabled());
                  session.click();
                  // Switching caching off must grey the session box without bringing back its
                  // starting check mark.
                  enable.click();
                  EXPECT_FALSE(session.isEnabled());
                  EXPECT_FALSE(session.isChecked());
                  enable.click();
                  vlm::ui::testing::Click(&window, IDOK);
              }),
              1);
    EXPECT_EQ(CacheItems(), (std::vector<std::u16string>{u"CacheEnable=1", u"CacheSession=0"}));

    // CacheEnable is still 1 from the run above, so the sheet now opens with both boxes on.
    Put(u"CacheSession", 1);
    Configure([](QDialog& window, QCheckBox& enable, QCheckBox& session) {
        EXPECT_TRUE(enable.isChecked());
        EXPECT_TRUE(session.isEnabled());
        enable.click();
        vlm::ui::testing::Click(&window, IDOK);
    });
    EXPECT_EQ(CacheItems(), (std::vector<std::u16string>{u"CacheEnable=0", u"CacheSession=1"}))
        << "a disabled box keeps its value";
}

TEST_F(CachingPage, StoredNumbersLoadByTheirLowByte) {
    // 256 is 0x100, whose low byte is 0; 257 is 0x101, whose low byte is 1.
    Put(u"CacheEnable", 256);
    Put(u"CacheSession", 257);
    Configure([](QDialog&, QCheckBox& enable, QCheckBox& session) {
        EXPECT_FALSE(enable.isChecked()) << "256 loads as FALSE";
        EXPECT_TRUE(session.isChecked());
    });
}

} // namespace
