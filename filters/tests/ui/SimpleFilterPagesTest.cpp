// The pages of the account, custom header and size filters, driven through each filter's Configure
// as the user would: what they show, what OK stores and that Cancel stores nothing.
#include "filters/AccountFilter.h"
#include "filters/AccountFilterConfigDialog.h"
#include "filters/CustomHeaderFilter.h"
#include "filters/CustomHeaderFilterConfigDialog.h"
#include "filters/SizeFilter.h"
#include "filters/SizeFilterConfigDialog.h"
#include "filters/tests/ui/PageTestSupport.h"
#include "framework/holders/BSTRArray.h"
#include "framework/host/HostServices.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/ui/tests/FakeRule.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/testing/UiDriving.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

#include <cstdlib>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

using vlm::ui::testing::Click;
using vlm::ui::testing::MenuRecorder;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// The host's system object as the account page asks it: account names and the extra name of kind 2.
class TestSystemObject final : public vlm::ComClass<TestSystemObject, IKVBSystemObject> {
public:
    HRESULT get_LoggerPID(LONG*) override { return E_NOTIMPL; }
    HRESULT get_CatchMessage(LONG*) override { return E_NOTIMPL; }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT get_Window(HWND*) override { return E_NOTIMPL; }
    // Builds a fresh array on each call and hands its reference to the caller through Detach. With
    // no accounts the caller gets an empty array, not null.
    HRESULT get_AccountNames(IKVBBSTRArray** names) override {
        ComPtr<CKVBBSTRArray> list;
        vlm::CreateObject(list);
        for (const std::u16string& name : accounts)
            list->put_Item(vlm::Bstr(name).Get(), nullptr);
        *names = list.Detach();
        return S_OK;
    }
    // Kind 2 is the one value answered. The caller must pass a BSTR* behind the void pointer and
    // owns the string put there. Without an extra name the call still succeeds and writes null, so
    // the page has to cope with S_OK and no text.
    HRESULT GetValue(LONG kind, void* value) override {
        if (kind != 2)
            return E_INVALIDARG;
        *static_cast<BSTR*>(value) = extra ? SysAllocString(extra->c_str()) : nullptr;
        return S_OK;
    }

    // Handed out in this order, duplicates included; the page tests rely on both when they compare
    // list positions.
    std::vector<std::u16string> accounts;
    std::optional<std::u16string> extra;
};

// Holds no reference. The test that sets it must keep the object in a ComPtr for as long as a
// Configure call may ask for it.
TestSystemObject* theSystem = nullptr;

// Answers S_OK with a null pointer both for other interfaces and when no system object is set. A
// test for a missing host therefore sees a lookup that succeeds but yields nothing, not an error
// code.
HRESULT LookUpSystem(REFIID iid, IUnknown** out) {
    *out = nullptr;
    // The cast picks the interface asked for before it is stored as IUnknown, and AddRef gives the
    // caller a reference of its own to release.
    if (iid == IKVBSystemObject::iid && theSystem) {
        *out = static_cast<IKVBSystemObject*>(theSystem);
        (*out)->AddRef();
    }
    return S_OK;
}

class SimpleFilterPages : public testing::Test {
public:
    // The lookup is global to the process, so the one found here is kept and put back in TearDown;
    // otherwise later tests would go on asking this fixture's function.
    void SetUp() override { previousLookup_ = vlm::SetHostServiceLookup(LookUpSystem); }
    void TearDown() override {
        vlm::SetHostServiceLookup(previousLookup_);
        theSystem = nullptr;
    }

    // Configure of filter with flags, the user being driver; the flags word after it.
    LONG Configure(IUnknown* filter, LONG flags, std::function<void(QDialog&)> driver,
                   IUnknown* context = nullptr) {
        // The flags parameter is a copy whose address goes to Configure, which uses it both ways:
        // 1 going in lets OK store and 0 makes the sheet read-only; coming out, the tests expect 1
        // after OK and 0 after Cancel.
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(filter, ui), S_OK);
        // Must be in place before Configure, which does not return until the sheet is closed; the
        // driver runs inside that call and has to end the sheet itself by OK, Cancel or reject.
        ScopedModalDriver user(std::move(driver));
        EXPECT_EQ(ui->Configure(context, &flags), S_OK);
        return flags;
    }
    // Creates the concrete class but returns its filter interface, so the tests reach the object
    // only as a host would. The returned pointer keeps the object alive once the local one is
    // gone.
    template <class T> ComPtr<IKVBFilter> Make() {
        ComPtr<T> filter;
        EXPECT_EQ(vlm::CreateObject(filter), S_OK);
        return ComPtr<IKVBFilter>(filter->MainDispatch());
    }
    // This is the component the filter itself holds, not a copy: what a test writes through it
    // before Configure is what the page shows, and what OK stores can be read back from it.
    static ComPtr<IKVBComponent> DescriptorOf(IKVBFilter* filter) {
        ComPtr<IKVBComponent> d;
        filter->get_Component(d.ReleaseAndGetAddressOf());
        return d;
    }
    static std::u16string CustomString(IKVBFilter* filter) {
        vlm::Bstr text;
        filter->get_CustomString(text.ReleaseAndGetAddressOf());
        return std::u16string(text.View());
    }

    // The fixture's members are built in this order before SetUp runs and destroyed in reverse
    // after TearDown, so the temporary home is there for as long as the classes and the message
    // box recorder.
    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    // Catches message boxes so that none waits for a user; the size page tests count them to tell
    // a silent OK from a refused one.
    vlm::testing::MessageBoxRecorder boxes;

private:
    vlm::HostServiceLookup previousLookup_ = nullptr;
};

// The list, its preselection and what OK or Cancel leave in String.
TEST_F(SimpleFilterPages, TheAccountPageListsTheHostsAccountsAndStoresTheChosenOne) {
    using Names = std::vector<std::u16string>;
    // One row is one sheet: the host's state, the stored String, what the list shows and what is
    // left afterwards. In the lost account row "Gone" is not among Work and Home, so index 0 is
    // selected and a plain OK replaces the stored name by "Work".
    const struct Case {
        const char* what;
        bool host;
        Names accounts;
        std::optional<std::u16string> extra;
        std::u16string stored;
        std::vector<std::string> shown;
        // Position in the list, or -1 when nothing is selected, which happens only with an empty
        // list. Of equal entries the last wins: "A" in A, B, A gives 2. The comparison is exact,
        // so "WORK" does not find "work" and falls back to 0.
        int preselected;
        int choose; // -1: leave the preselection
        bool ok;
        // String once the sheet has closed. OK on an empty list stores an empty text over "Work";
        // Cancel keeps the old one even though another entry was chosen.
        std::u16string after;
    } cases[] = {
        {"the stored entry", true, {u"Work", u"Home"}, {}, u"Home", {"Work", "Home"}, 1, -1, true, u"Home"},
        {"a lost account: the first",
         true,
         {u"Work", u"Home"},
         {},
         u"Gone",
         {"Work", "Home"},
         0,
         -1,
         true,
         u"Work"},
        {"the last of equal entries", true, {u"A", u"B", u"A"}, {}, u"A", {"A", "B", "A"}, 2, -1, true, u"A"},
        {"case counts", true, {u"work", u"Work"}, {}, u"Work", {"work", "Work"}, 1, -1, true, u"Work"},
        {"no exact entry", true, {u"work"}, {}, u"WORK", {"work"}, 0, -1, true, u"work"},
        {"the host's extra name last",
         true,
         {u"Work"},
         u"Broker",
         u"Broker",
         {"Work", "Broker"},
         1,
         -1,
         true,
         u"Broker"},
        {"another entry chosen",
         true,
         {u"Work", u"Home"},
         {},
         u"Work",
         {"Work", "Home"},
         0,
         1,
         true,
         u"Home"},
        {"cancelled", true, {u"Work", u"Home"}, {}, u"Work", {"Work", "Home"}, 0, 1, false, u"Work"},
        {"an empty list", true, {}, {}, u"Work", {}, -1, -1, true, u""},
        {"no host", false, {}, {}, u"Work", {}, -1, -1, true, u""},
        {"a new filter", true, {u"Work"}, {}, u"", {"Work"}, 0, -1, true, u"Work"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<TestSystemObject> system;
        vlm::CreateObject(system);
        system->accounts = c.accounts;
        system->extra = c.extra;
        // For the row without a host the object still exists but is not published, so the lookup
        // yields null and the page must show an empty list.
        theSystem = c.host ? system.Get() : nullptr;
        ComPtr<IKVBFilter> filter = Make<CKVBAccountFilter>();
        ComPtr<IKVBComponent> d = DescriptorOf(filter.Get());
        d->put_String(vlm::Bstr(c.stored).Get());
        std::vector<std::string> shown;
        // A combo box never reports -2, so a driver that did not run cannot be mistaken for a list
        // with nothing selected.
        int preselected = -2;
        const LONG flags = Configure(filter.Get(), 1, [&](QDialog& window) {
            EXPECT_EQ(window.windowTitle(), "Account Filter");
            EXPECT_EQ(Control<QLabel>(window, IDC_KVB_ACCOUNT_FILTER_LABEL)->text(), "Select Account:");
            auto* list = Control<QComboBox>(window, IDC_KVB_ACCOUNT_FILTER_LIST);
            EXPECT_FALSE(list->isEditable());
            for (int i = 0; i < list->count(); ++i)
                shown.push_back(list->itemText(i).toStdString());
            // Read before the row's own choice is made, since setCurrentIndex would overwrite the
            // preselection under test.
            preselected = list->currentIndex();
            if (c.choose >= 0)
                list->setCurrentIndex(c.choose);
            Click(&window, c.ok ? IDOK : IDCANCEL);
        });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(preselected, c.preselected);
        EXPECT_EQ(flags, c.ok ? 1 : 0);
        EXPECT_EQ(vlm::test::Text(d.Get(), &IKVBComponent::get_String), c.after);
        // Nothing in this test writes Flags, so 8 is the value the new filter came with, and it
        // has to survive OK as well as Cancel.
        EXPECT_EQ(vlm::test::Number(d.Get(), &IKVBComponent::get_Flags), 8) << "the page leaves Flags alone";
    }
}

// Two ways in which Configure may not write: a flags word of 0, where the sheet opens but OK is
// refused, and a filter without a descriptor, where no sheet opens.
TEST_F(SimpleFilterPages, AReadOnlySheetAndNoDescriptorStoreNothing) {
    ComPtr<TestSystemObject> system;
    vlm::CreateObject(system);
    system->accounts = {u"Work", u"Home"};
    theSystem = system.Get();
    ComPtr<IKVBFilter> filter = Make<CKVBAccountFilter>();
    ComPtr<IKVBComponent> d = DescriptorOf(filter.Get());
    d->put_String(vlm::Bstr(u"Work").Get());
    EXPECT_EQ(Configure(filter.Get(), 0,
                        [](QDialog& window) {
                            Control<QComboBox>(window, IDC_KVB_ACCOUNT_FILTER_LIST)->setCurrentIndex(1);
                            // Click reports false because OK cannot be pressed here. The sheet is
                            // then still open, so reject is needed to let Configure return.
                            EXPECT_FALSE(Click(&window, IDOK));
                            window.reject();
                        }),
              0);
    EXPECT_EQ(vlm::test::Text(d.Get(), &IKVBComponent::get_String), u"Work");

    // From here on the filter has no descriptor, though d still holds the old one. Configure
    // succeeds and leaves the word at 1, unlike a closed read-only or cancelled sheet, which gives
    // 0.
    filter->put_Component(nullptr);
    ScopedModalDriver none([](QDialog&) { ADD_FAILURE() << "no sheet without a descriptor"; });
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(filter.Get(), ui), S_OK);
    LONG flags = 1;
    EXPECT_EQ(ui->Configure(nullptr, &flags), S_OK);
    EXPECT_EQ(flags, 1);
}

TEST_F(SimpleFilterPages, TheHeaderPageEditsNameTextAndSearchBitsAndKeepsTheFieldNumber) {
    // The 6 in each word is the field number, which must come through unchanged; the bits above it
    // belong to the four boxes. In the first row 6 | 0x240 has match case and whole string ticked,
    // and the click on the regular expression box adds 0x80, giving 6 | 0x2C0.
    const struct Case {
        LONG flags;
        // Clicked in this order, and each click must find its box enabled. A click toggles: in the
        // second row it clears 0x80 and only the 6 remains.
        std::vector<int> clicks;
        bool ok;
        // With no clicks, 0x180 comes back as it was: two ticked boxes that grey each other are
        // still stored. The cancelled row keeps 0x40 although wildcards were ticked.
        LONG storedFlags;
    } cases[] = {
        {6 | 0x240, {IDC_KVB_FILTER_USE_REGEXP}, true, 6 | 0x2C0},
        {6 | 0x80, {IDC_KVB_FILTER_USE_REGEXP}, true, 6},
        {6 | 0x180, {}, true, 6 | 0x180},
        {6, {IDC_KVB_FILTER_USE_WILDCARDS, IDC_KVB_CUSTOM_HEADER_WHOLE_STRING}, true, 6 | 0x300},
        {6 | 0x40, {IDC_KVB_FILTER_USE_WILDCARDS}, false, 6 | 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ComPtr<IKVBFilter> filter = Make<CKVBCustomHeaderFilter>();
        ComPtr<IKVBComponent> d = DescriptorOf(filter.Get());
        d->put_Flags(c.flags);
        d->put_String(vlm::Bstr(u"yes").Get());
        filter->put_CustomString(vlm::Bstr(u"X-Spam-Flag").Get());
        const LONG flags = Configure(filter.Get(), 1, [&](QDialog& window) {
            EXPECT_EQ(window.windowTitle(), "Header Field Filter");
            EXPECT_EQ(Control<QLabel>(window, IDC_KVB_CUSTOM_HEADER_NAME_LABEL)->text(), "Header field");
            EXPECT_EQ(Control<QLabel>(window, IDC_KVB_CUSTOM_HEADER_TEXT_LABEL)->text(), "Contain string");
            auto* name = Control<QTextEdit>(window, IDC_KVB_CUSTOM_HEADER_NAME);
            auto* text = Control<QTextEdit>(window, IDC_KVB_CUSTOM_HEADER_TEXT);
            EXPECT_EQ(name->toPlainText(), "X-Spam-Flag");
            EXPECT_EQ(text->toPlainText(), "yes");
            // The boxes are checked before any click, so they reflect the stored word alone. For 6
            // | 0x240 the first and last are ticked and the middle two are clear.
            EXPECT_EQ(Checked(window, IDC_KVB_FILTER_MATCH_CASE), (c.flags & 0x40) != 0);
            EXPECT_EQ(Checked(window, IDC_KVB_FILTER_USE_REGEXP), (c.flags & 0x80) != 0);
            EXPECT_EQ(Checked(window, IDC_KVB_FILTER_USE_WILDCARDS), (c.flags & 0x100) != 0);
            EXPECT_EQ(Checked(window, IDC_KVB_CUSTOM_HEADER_WHOLE_STRING), (c.flags & 0x200) != 0);
            for (const int id : c.clicks)
                EXPECT_TRUE(Click(&window, id)) << id;
            // Quotes, a backslash and variable marks go in to show that both texts are stored
            // character for character, with no escaping and no replacement.
            name->setPlainText("X-\"Odd\" \\ Name");
            text->setPlainText("<%Customer%>");
            Click(&window, c.ok ? IDOK : IDCANCEL);
        });
        EXPECT_EQ(flags, c.ok ? 1 : 0);
        EXPECT_EQ(vlm::test::Number(d.Get(), &IKVBComponent::get_Flags), c.storedFlags);
        EXPECT_EQ(vlm::test::Text(d.Get(), &IKVBComponent::get_String), c.ok ? u"<%Customer%>" : u"yes");
        EXPECT_EQ(CustomString(filter.Get()), c.ok ? u"X-\"Odd\" \\ Name" : u"X-Spam-Flag");
        // Checked for the cancelled row too: the RegexpFlags property appears as soon as the sheet
        // opens, so its presence does not mean that OK was pressed.
        EXPECT_EQ(vlm::test::Items(d.Get()), (std::vector<std::u16string>{u"RegexpFlags=0"}))
            << "opening the sheet creates the word";
    }
}

// Both boxes ticked from the stored flags grey each other; the options button sets the word.
TEST_F(SimpleFilterPages, TheHeaderPageGreysItsBoxesAndStoresTheOptionsWord) {
    ComPtr<IKVBFilter> filter = Make<CKVBCustomHeaderFilter>();
    ComPtr<IKVBComponent> d = DescriptorOf(filter.Get());
    // 0x80 and 0x100 together, a state that clicking cannot reach, because ticking either box
    // greys the other.
    d->put_Flags(6 | 0x180);
    Configure(filter.Get(), 1, [](QDialog& window) {
        EXPECT_FALSE(Enabled(window, IDC_KVB_FILTER_USE_REGEXP));
        EXPECT_FALSE(Enabled(window, IDC_KVB_FILTER_USE_WILDCARDS));
        EXPECT_FALSE(Enabled(window, IDC_KVB_FILTER_MATCH_CASE));
        EXPECT_FALSE(Enabled(window, IDC_KVB_CUSTOM_HEADER_WHOLE_STRING));
        // The options button follows the tick of the regular expression box, not whether that box
        // is enabled, so it stays usable while all four boxes are grey.
        EXPECT_TRUE(Enabled(window, IDC_KVB_REGEXP_OPTIONS));
        // A second driver, nested in the sheet's own, answers the options dialog. It has to exist
        // before the click, because the click opens that dialog and returns only when it is
        // closed.
        ScopedModalDriver options([](QDialog& dialog) { Click(&dialog, IDOK); });
        EXPECT_TRUE(Click(&window, IDC_KVB_REGEXP_OPTIONS));
        Click(&window, IDOK);
    });
    EXPECT_EQ(vlm::test::Number(d.Get(), &IKVBComponent::get_Flags), 6 | 0x180);
    // 268435456 is 0x10000000. The word was 0 when the sheet opened, and accepting the options
    // dialog untouched is enough to set that bit.
    EXPECT_EQ(vlm::test::Items(d.Get()), (std::vector<std::u16string>{u"RegexpFlags=268435456"}))
        << "a word without a mode is stored in match mode";
}

// The header name offers no variables; the search text offers the rule set's globals only.
TEST_F(SimpleFilterPages, OnlyTheHeaderPagesSearchTextListsVariables) {
    // Customer is given among the globals and OrderId in the second list, so one menu can show
    // that the first is offered and the second is left out.
    ComPtr<FakeRule> rule = MakeRule({{"Customer", std::nullopt}}, {{{"OrderId", std::nullopt}}});
    ComPtr<IKVBFilter> filter = Make<CKVBCustomHeaderFilter>();
    std::vector<std::vector<std::string>> menus;
    Configure(
        filter.Get(), 1,
        [&](QDialog& window) {
            MenuRecorder recorder;
            for (const int id : {IDC_KVB_CUSTOM_HEADER_NAME, IDC_KVB_CUSTOM_HEADER_TEXT}) {
                // A text edit is a scroll area and receives its context menu events through the
                // viewport, so the event is sent there and not to the edit.
                QWidget* edit = Control<QTextEdit>(window, id)->viewport();
                QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                                        edit->mapToGlobal(QPoint(2, 2)));
                // sendEvent delivers before it returns, so the menus are recorded in loop order:
                // index 0 is the header name's, index 1 the search text's.
                QApplication::sendEvent(edit, &click);
            }
            // The recorder ends with the driver, so its menus are copied out for the checks that
            // follow Configure.
            menus = recorder.menus;
            window.reject();
        },
        static_cast<IKVBRule*>(rule.Get()));
    ASSERT_EQ(menus.size(), 2u);
    // Each menu is printed as one string and searched for the name, so the check does not depend
    // on where the entry stands or what marks surround the name.
    const std::string name = testing::PrintToString(menus[0]);
    const std::string text = testing::PrintToString(menus[1]);
    EXPECT_EQ(name.find("Customer"), std::string::npos) << name;
    EXPECT_NE(text.find("Customer"), std::string::npos) << text;
    EXPECT_EQ(text.find("OrderId"), std::string::npos) << text;
}

// What the size page shows at one moment. The initialisers in StateOf and in the case table go by
// position, so the order of the fields matters: both texts, both switches, then both enabled
// states.
struct SizeState {
    std::string larger, smaller;
    bool isLarger, isSmaller;
    bool largerOn, smallerOn; // edit and up-down enabled
    bool operator==(const SizeState&) const = default;
};

// Found by the test framework through the namespace of SizeState, so it must stay beside that
// type; without it a failed comparison would print raw bytes.
void PrintTo(const SizeState& s, std::ostream* out) {
    *out << "larger '" << s.larger << "' " << s.isLarger << (s.largerOn ? " on" : " off") << ", smaller '"
         << s.smaller << "' " << s.isSmaller << (s.smallerOn ? " on" : " off");
}

// A bound counts as on only when its edit and its up-down control are both enabled, so "off" does
// not say which of the two is grey.
SizeState StateOf(QDialog& window) {
    const auto text = [&](int id) { return Control<QLineEdit>(window, id)->text().toStdString(); };
    return {text(IDC_KVB_SIZE_LARGER),
            text(IDC_KVB_SIZE_SMALLER),
            Checked(window, IDC_KVB_SIZE_LARGER_SWITCH),
            Checked(window, IDC_KVB_SIZE_SMALLER_SWITCH),
            Enabled(window, IDC_KVB_SIZE_LARGER) && Enabled(window, IDC_KVB_SIZE_LARGER_SPIN),
            Enabled(window, IDC_KVB_SIZE_SMALLER) && Enabled(window, IDC_KVB_SIZE_SMALLER_SPIN)};
}

// Presses the up (true) or down arrow of the up-down control id.
void Step(QDialog& window, int id, bool up) {
    // The up-down control is made of two tool buttons, found as its children with the up arrow
    // first. If their number changes, the assertion leaves Step without a click, but the calling
    // driver goes on.
    const QList<QToolButton*> arrows = vlm::ui::FindControl(&window, id)->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    arrows[up ? 0 : 1]->click();
}

TEST_F(SimpleFilterPages, TheSizePageShowsEditsAndStoresTheBounds) {
    struct Settings {
        // The switches are whole LONGs, but the bit 0x10000 does not count: 0x10001 shows as on
        // and is stored back as 1, while 0x10000 shows as off and is stored as 0.
        LONG larger, isLarger, smaller, isSmaller;
    };
    const struct Case {
        const char* what;
        Settings stored;
        SizeState shown;
        // Runs after the shown state has been taken and before OK or Cancel, so it may change the
        // controls freely.
        std::function<void(QDialog&)> edit;
        bool ok;
        std::vector<std::u16string> after;
    } cases[] = {
        {"a new filter, one bound switched on",
         {0, 0, 0, 0},
         {"0", "0", false, false, false, false},
         [](QDialog& w) {
             // The switch governs its own row only: the larger bound becomes editable while the
             // smaller one stays grey.
             EXPECT_TRUE(Click(&w, IDC_KVB_SIZE_LARGER_SWITCH));
             EXPECT_TRUE(Enabled(w, IDC_KVB_SIZE_LARGER) && Enabled(w, IDC_KVB_SIZE_LARGER_SPIN));
             EXPECT_FALSE(Enabled(w, IDC_KVB_SIZE_SMALLER));
             Control<QLineEdit>(w, IDC_KVB_SIZE_LARGER)->setText("250");
         },
         true,
         {u"Larger=250", u"IsLarger=1", u"Smaller=0", u"IsSmaller=0"}},
        {"switches off keep their bounds",
         {5, 1, 100, 1},
         {"5", "100", true, true, true, true},
         [](QDialog& w) {
             // Switching off greys a bound but does not clear it: 5 and 100 are stored again with
             // their switches at 0.
             EXPECT_TRUE(Click(&w, IDC_KVB_SIZE_LARGER_SWITCH));
             EXPECT_TRUE(Click(&w, IDC_KVB_SIZE_SMALLER_SWITCH));
             EXPECT_FALSE(Enabled(w, IDC_KVB_SIZE_LARGER_SPIN));
             EXPECT_FALSE(Enabled(w, IDC_KVB_SIZE_SMALLER_SPIN));
         },
         true,
         {u"Larger=5", u"IsLarger=0", u"Smaller=100", u"IsSmaller=0"}},
        {"the arrows stop at 0 and 32767",
         {0, 1, 32766, 1},
         {"0", "32766", true, true, true, true},
         [](QDialog& w) {
             // Down at 0 stays at 0, and of the two steps up from 32766 the second changes
             // nothing. The larger bound then goes 0, 1, 2 and back to 1, which is what OK stores.
             Step(w, IDC_KVB_SIZE_LARGER_SPIN, false);
             Step(w, IDC_KVB_SIZE_SMALLER_SPIN, true);
             Step(w, IDC_KVB_SIZE_SMALLER_SPIN, true);
             EXPECT_EQ(StateOf(w).smaller, "32767");
             Step(w, IDC_KVB_SIZE_LARGER_SPIN, true);
             Step(w, IDC_KVB_SIZE_LARGER_SPIN, true);
             Step(w, IDC_KVB_SIZE_LARGER_SPIN, false);
         },
         true,
         {u"Larger=1", u"IsLarger=1", u"Smaller=32767", u"IsSmaller=1"}},
        {"larger numbers typed, and the arrows bring them back into range",
         {0, 1, 0, 1},
         {"0", "0", true, true, true, true},
         [](QDialog& w) {
             // The arrow range does not bind typed text: 40000 is stored as it stands. One step up
             // from 99999 does not give 100000 but pulls the value down to the limit of 32767.
             Control<QLineEdit>(w, IDC_KVB_SIZE_LARGER)->setText("40000");
             Control<QLineEdit>(w, IDC_KVB_SIZE_SMALLER)->setText("99999");
             Step(w, IDC_KVB_SIZE_SMALLER_SPIN, true);
         },
         true,
         {u"Larger=40000", u"IsLarger=1", u"Smaller=32767", u"IsSmaller=1"}},
        {"negative bounds and switch words from component text",
         {-5, 0x10001, -1, 0x10000},
         {"-5", "-1", true, false, true, false},
         [](QDialog&) {},
         true,
         {u"Larger=-5", u"IsLarger=1", u"Smaller=-1", u"IsSmaller=0"}},
        {"cancelled",
         {7, 1, 9, 0},
         {"7", "9", true, false, true, false},
         [](QDialog& w) {
             // Both a text and a switch are changed, so Cancel has to drop edits of either kind.
             Control<QLineEdit>(w, IDC_KVB_SIZE_LARGER)->setText("70");
             Click(&w, IDC_KVB_SIZE_SMALLER_SWITCH);
         },
         false,
         {u"Larger=7", u"IsLarger=1", u"Smaller=9", u"IsSmaller=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IKVBFilter> filter = Make<CKVBSizeFilter>();
        ComPtr<IKVBComponent> d = DescriptorOf(filter.Get());
        vlm::test::PutProperty(d.Get(), u"Larger", vlm::Variant(c.stored.larger));
        vlm::test::PutProperty(d.Get(), u"IsLarger", vlm::Variant(c.stored.isLarger));
        vlm::test::PutProperty(d.Get(), u"Smaller", vlm::Variant(c.stored.smaller));
        vlm::test::PutProperty(d.Get(), u"IsSmaller", vlm::Variant(c.stored.isSmaller));
        // Starts with empty texts, which no row expects, so the comparison fails if the driver
        // never ran.
        SizeState shown{};
        const LONG flags = Configure(filter.Get(), 1, [&](QDialog& window) {
            EXPECT_EQ(window.windowTitle(), "Size Filter");
            EXPECT_EQ(window.findChild<QTabWidget*>()->tabText(0), "General");
            shown = StateOf(window);
            c.edit(window);
            Click(&window, c.ok ? IDOK : IDCANCEL);
        });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(flags, c.ok ? 1 : 0);
        EXPECT_EQ(vlm::test::Items(d.Get()), c.after);
    }
    // Covers all rows together: neither 40000, 99999 nor the negative bounds lead to a message
    // box.
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A bound that is no whole number keeps the sheet open behind the integer prompt; typing puts only
// digits in, and the arrow keys step the bound.
TEST_F(SimpleFilterPages, TheSizePageRefusesABoundThatIsNoNumber) {
    ComPtr<IKVBFilter> filter = Make<CKVBSizeFilter>();
    ComPtr<IKVBComponent> d = DescriptorOf(filter.Get());
    // Switches the smaller bound on before the sheet opens; its edit would otherwise be grey and
    // take no keys.
    vlm::test::PutProperty(d.Get(), u"IsSmaller", vlm::Variant(1));
    const LONG flags = Configure(filter.Get(), 1, [](QDialog& window) {
        auto* smaller = Control<QLineEdit>(window, IDC_KVB_SIZE_SMALLER);
        smaller->setFocus();
        // The edit starts with "0" and typed characters go after it. "x" and "-" are refused,
        // which leaves "012".
        for (const char* key : {"1", "x", "-", "2"}) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
            QApplication::sendEvent(smaller, &press);
        }
        EXPECT_EQ(smaller->text(), "012");
        // The step reads "012" as the number 12 and writes back 13, so the leading zero goes.
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(smaller, &up);
        EXPECT_EQ(smaller->text(), "13");
        // setText gets round the check on typed keys, so OK has to refuse these itself: trailing
        // letters, a number too large for a LONG, and no text at all.
        for (const char* text : {"12abc", "99999999999", ""}) {
            smaller->setText(text);
            Click(&window, IDOK);
            EXPECT_TRUE(window.isVisible()) << text;
        }
        // A valid bound has to come last, since only an accepted OK closes the sheet and lets
        // Configure return.
        smaller->setText("64");
        Click(&window, IDOK);
    });
    EXPECT_EQ(flags, 1);
    // One box for each refused text; the keys refused while typing raise none.
    ASSERT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please enter an integer.");
    // IsSmaller comes first because the test stored it before the sheet opened; the other three
    // were added after it.
    EXPECT_EQ(vlm::test::Items(d.Get()),
              (std::vector<std::u16string>{u"IsSmaller=1", u"Larger=0", u"IsLarger=0", u"Smaller=64"}));
}

TEST_F(SimpleFilterPages, EachPageGivesItsHelp) {
    CKVBAccountFilterConfigDialog account;
    CCustomHeaderFilterConfigDialog header;
    CKVBSizeFilterConfigDialog size;
    // The help map is a flat array of control id and help id in turn, ended by a control id of 0.
    // Collecting it in a std::map drops the order, so only the pairs themselves are compared.
    const auto pairs = [](const DWORD* map) {
        std::map<DWORD, DWORD> ids;
        for (; map[0] != 0; map += 2)
            ids[map[0]] = map[1];
        return ids;
    };
    // In these tables the low word of a help id repeats the control id: 298 is 0x12A, hence
    // 0x80F8012A.
    EXPECT_EQ(pairs(account.GetHelpIdMap()), (std::map<DWORD, DWORD>{{298, 0x80F8012A}, {273, 0x80F80111}}));
    // The high word is not the same throughout this page, 0x80C9 for two controls and 0x80CE for
    // the others, so it cannot be derived from the page alone.
    EXPECT_EQ(pairs(header.GetHelpIdMap()), (std::map<DWORD, DWORD>{{207, 0x80C900CF},
                                                                    {302, 0x80CE012E},
                                                                    {215, 0x80C900D7},
                                                                    {213, 0x80CE00D5},
                                                                    {301, 0x80CE012D},
                                                                    {300, 0x80CE012C},
                                                                    {299, 0x80CE012B},
                                                                    {216, 0x80CE00D8}}));
    EXPECT_EQ(pairs(size.GetHelpIdMap()),
              (std::map<DWORD, DWORD>{
                  {1011, 0x80CF03F3}, {309, 0x80CF0135}, {1014, 0x80CF03F6}, {310, 0x80CF0136}}));
    EXPECT_STREQ(account.GetHelpPage(), "html/AccountFilter.htm");
    EXPECT_STREQ(header.GetHelpPage(), "html/CustomHeaderFilter.htm");
    EXPECT_STREQ(size.GetHelpPage(), "html/SizeFilter.htm");
}

// Each sheet renders offscreen, as `velmora configure --snapshot` needs. The pictures go to
// VELMORA_SNAPSHOT_DIR when it is set (to look at them), else into the test's home.
TEST_F(SimpleFilterPages, EachSheetRendersToAPicture) {
    // getenv gives null for an unset variable, and a std::string must not be built from null, so
    // the pointer is tested first.
    const char* kept = std::getenv("VELMORA_SNAPSHOT_DIR");
    const std::string folder = kept ? kept : home.Path() + "/snapshots";
    ComPtr<TestSystemObject> system;
    vlm::CreateObject(system);
    system->accounts = {u"Work", u"Home"};
    theSystem = system.Get();
    // The order here is also the order of the expected file names below.
    std::vector<ComPtr<IKVBFilter>> filters{Make<CKVBAccountFilter>(), Make<CKVBCustomHeaderFilter>(),
                                            Make<CKVBSizeFilter>()};
    std::vector<std::string> files;
    {
        // While the session lives, Configure takes a picture of the sheet and returns without a
        // user, so no modal driver is set. Nobody presses OK, hence the flags word of 0.
        vlm::ui::SnapshotSession snapshots(folder);
        for (const ComPtr<IKVBFilter>& filter : filters) {
            ComPtr<IKVBUserInterface> ui;
            ASSERT_EQ(QueryInterfaceTo(filter.Get(), ui), S_OK);
            LONG flags = 1;
            EXPECT_EQ(ui->Configure(nullptr, &flags), S_OK);
            EXPECT_EQ(flags, 0);
        }
        // Taken while the session still exists; the files themselves are opened only after it has
        // ended.
        files = snapshots.Files();
    }
    // A picture is named after the window title with spaces turned into underscores, followed by a
    // number: "Account Filter" becomes Account_Filter-1.png.
    ASSERT_EQ(files, (std::vector<std::string>{folder + "/Account_Filter-1.png",
                                               folder + "/Header_Field_Filter-1.png",
                                               folder + "/Size_Filter-1.png"}));
    for (const std::string& file : files) {
        const QImage image(QString::fromStdString(file));
        // QImage reports a missing or unreadable file as a null image and raises no error, so this
        // is the check that a picture was really written.
        ASSERT_FALSE(image.isNull()) << file;
        // Only lower bounds, because the exact size of a sheet depends on the fonts and style in
        // use.
        EXPECT_GT(image.width(), 200);
        EXPECT_GT(image.height(), 100);
    }
}

} // namespace
