/*
 * Drives the Broker, Processing and Scheduler pages of one account kind over a fake account,
 * checking what they show and what OK or Cancel leaves behind. The fixture's Configure loads the
 * three pages, runs them in one modal sheet and, after OK, stores them back, two of them through a
 * shared flags word. A typical test sets fields on the account, gives ConfigureOn a callback that
 * works one tab, and reads the account afterwards. Widget checks belong in that callback, because
 * it runs while the window is open; checks of stored values come after it.
 */
#include "accounts/AccountPageValues.h"
#include "accounts/BrokerConfigPage.h"
#include "accounts/ProcessingConfigPage.h"
#include "accounts/SchedulerConfigPage.h"
#include "accounts/tests/ui/AccountTestFake.h"
#include "framework/text/BstrText.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/testing/UiDriving.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace account_pages_test {

using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// The RFC 822 kind's three shared pages; its Broker check is Flags 0x40000.
constexpr LONG kLoginBit = 0x40000;
// What these pages own of Flags: the login bit and the four scheduler modes.
constexpr LONG kOwnedBits = kLoginBit | KVB_SCHEDULE_MODE_MASK;
// These are positions in the tab bar, so they must follow the order in which Configure adds the
// pages.
constexpr int kBrokerTab = 0, kProcessingTab = 1, kSchedulerTab = 2;
const KVBBrokerConfigIds& kBroker = kKVBRFC822ServerConfigIds;
const KVBProcessingConfigIds& kProcessing = kKVBRFC822ProcessingConfigIds;
const KVBSchedulerConfigIds& kScheduler = kKVBRFC822SchedulerConfigIds;

// The result is null if the control is missing or is not a T. The callers use it unchecked, so the
// id has to name a control of that type.
template <class T> T* Control(QWidget& window, int id) {
    return qobject_cast<T*>(vlm::ui::FindControl(&window, id));
}

bool Enabled(QWidget& window, int id) {
    QWidget* control = vlm::ui::FindControl(&window, id);
    // A missing control is reported here, because the false returned for it would otherwise let an
    // EXPECT_FALSE(Enabled(...)) pass for the wrong reason.
    EXPECT_NE(control, nullptr) << id;
    return control && control->isEnabled();
}

QString Text(QWidget& window, int id) {
    return Control<QLabel>(window, id)->text();
}

void ShowTab(QWidget& window, int tab) {
    window.findChild<QTabWidget*>()->setCurrentIndex(tab);
}

// GoogleTest builds a new fixture for each test, so account starts from its defaults every time
// and nothing carries over between tests. Within one test the account lives on across several
// Configure calls.
class AccountPages : public testing::Test {
protected:
    // What a kind's Configure does with the three pages: fill them from the account, run the sheet,
    // and after OK write them back over Flags cleared of the bits the pages own. 1 after OK, else 0.
    LONG Configure(std::function<void(QDialog&)> user) {
        CKVBRFC822ServerConfig broker;
        CKVBRFC822ProcessingConfig processing;
        CKVBRFC822SchedulerConfig scheduler;
        ComPtr<IKVBPropertyArray> properties;
        account->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        // The pages take their values before the sheet opens. The properties object fetched above
        // is also the one the Processing page is stored to after OK.
        KVBLoadBrokerPage(broker, account.Get(), kLoginBit);
        KVBLoadProcessingPage(processing, properties.Get());
        KVBLoadSchedulerPage(scheduler, account.Get());
        vlm::ui::PropertySheet sheet("RFC822 Compilant Files Properties");
        // With no Apply button, the stores below OK are the one way for edits to reach the
        // account.
        sheet.SheetFlags() |= vlm::ui::PSH_NOAPPLYNOW | vlm::ui::PSH_HASHELP;
        for (vlm::ui::PropertyPage* page :
             {static_cast<vlm::ui::PropertyPage*>(&broker), static_cast<vlm::ui::PropertyPage*>(&processing),
              static_cast<vlm::ui::PropertyPage*>(&scheduler)})
            sheet.AddPage(page);
        // Without a user the modal driver already installed (a snapshot session) runs the sheet.
        std::optional<ScopedModalDriver> driver;
        // An empty function leaves the optional empty, so no second driver is put on top of the
        // one already installed.
        if (user)
            driver.emplace(std::move(user));
        // Any result but OK leaves before the first store call, so edits in the pages are dropped
        // with them.
        if (sheet.DoModal() != IDOK)
            return 0;
        // Clearing the owned bits first is what lets an unchecked login or a mode change remove a
        // bit, since the pages then add just the bits they want. For example 0x40000 | 0x100 |
        // 0x20 becomes 0x100, and with the login unchecked and daily mode chosen it ends as 0x100
        // | 0x40.
        LONG flags = account->flags & ~kOwnedBits;
        EXPECT_EQ(KVBStoreBrokerPage(broker, account.Get(), kLoginBit, flags), S_OK);
        // The Processing page takes no part in the flags word; its state goes to the three Limit
        // properties.
        KVBStoreProcessingPage(processing, properties.Get());
        KVBStoreSchedulerPage(scheduler, account.Get(), flags);
        // Written last, once the Broker and Scheduler pages have both put their bits into flags.
        account->put_Flags(flags);
        return 1;
    }
    // The sheet opened on tab, checked by look, then closed with OK.
    LONG ConfigureOn(int tab, std::function<void(QDialog&)> look) {
        return Configure([&](QDialog& window) {
            ShowTab(window, tab);
            look(window);
            // Clicking OK ends the modal loop, so look must leave the window open.
            EXPECT_TRUE(Click(&window, IDOK));
        });
    }
    LONG Property(const char* name) {
        vlm::Variant value;
        EXPECT_EQ(account->properties->get_ItemByName(KVBBstrText(name).Get(), value.Get()), S_OK) << name;
        // The type is checked as well as the value, so a limit left behind as text would fail
        // here.
        EXPECT_EQ(value->vt, VT_I4) << name;
        return value->lVal;
    }
    void SetProperty(const char* name, const vlm::Variant& value) {
        account->properties->put_ItemByName(KVBBstrText(name).Get(), *value);
    }

    vlm::testing::TempHome home;
    ComPtr<FakeAccount> account = [] {
        ComPtr<FakeAccount> created;
        vlm::CreateObject(created);
        return created;
    }();
};

TEST_F(AccountPages, ANewAccountOpensOnManualCheckingAtOneMinuteAndOneHour) {
    ConfigureOn(kSchedulerTab, [](QDialog& window) {
        EXPECT_TRUE(Control<QRadioButton>(window, kScheduler.modeRadios[KVB_SCHEDULE_MANUAL])->isChecked());
        auto* minutes = Control<QSlider>(window, kScheduler.minutesSlider);
        auto* hours = Control<QSlider>(window, kScheduler.hoursSlider);
        // Slider positions 6 to 65 stand for 1 to 60 minutes, and positions 1 to 5 for steps below
        // a minute, so one minute sits at 6.
        EXPECT_EQ(minutes->value(), 6);
        EXPECT_EQ(std::pair(minutes->minimum(), minutes->maximum()), std::pair(1, 65));
        EXPECT_EQ(minutes->tickInterval(), 65);
        EXPECT_EQ(Text(window, kScheduler.minutesText), "1 minutes");
        EXPECT_EQ(hours->value(), 1);
        EXPECT_EQ(std::pair(hours->minimum(), hours->maximum()), std::pair(1, 24));
        EXPECT_EQ(hours->tickInterval(), 24);
        EXPECT_EQ(Text(window, kScheduler.hoursText), "1 hours");
        // Manual checking needs no interval or time, so all three schedule controls are off.
        for (int id : {kScheduler.minutesSlider, kScheduler.hoursSlider, kScheduler.timePicker})
            EXPECT_FALSE(Enabled(window, id)) << id;
    });
    EXPECT_EQ(account->flags, 0x20);
    EXPECT_EQ(account->shedTime1, 1);
    EXPECT_EQ(account->shedTime2, 1);
    // 946684800 is midnight UTC on 1 January 2000; opening the page and pressing OK must not shift
    // it.
    EXPECT_EQ(account->shedTime3, 946684800);
}

// A negative value v sits at position v + 6 and a positive one at v + 5: -1 is at 5, 60 at 65.
// Zero counts as one minute. Values past either end are held to it, so -40 becomes -5 and 500
// becomes 60, and the held value is what OK writes back.
TEST_F(AccountPages, TheMinutesSliderMapsShedTime1BothWays) {
    const struct Case {
        LONG stored;
        int position;
        const char* text;
        LONG written;
    } cases[] = {
        {-1, 5, "45 seconds", -1},  {-5, 1, "5 seconds", -5},  {0, 6, "1 minutes", 1},
        {60, 65, "60 minutes", 60}, {-40, 1, "5 seconds", -5}, {500, 65, "60 minutes", 60},
    };
    for (const Case& c : cases) {
        account->shedTime1 = c.stored;
        ConfigureOn(kSchedulerTab, [&](QDialog& window) {
            EXPECT_EQ(Control<QSlider>(window, kScheduler.minutesSlider)->value(), c.position) << c.stored;
            EXPECT_EQ(Text(window, kScheduler.minutesText), c.text) << c.stored;
        });
        EXPECT_EQ(account->shedTime1, c.written) << c.stored;
    }
}

// Both values are ones the sliders can't hold: the minutes slider has no zero and the hours slider
// stops at 24. They survive because the sheet closes on the Broker tab, so storing an unshown
// Scheduler must not take its values from the sliders.
TEST_F(AccountPages, ASchedulerNeverShownWritesItsValuesBackAsTheyWere) {
    account->shedTime1 = 0;
    account->shedTime2 = 99;
    account->flags = 0x100 | 0x10;
    ConfigureOn(kBrokerTab, [](QDialog&) {});
    EXPECT_EQ(account->shedTime1, 0) << "0 becomes 1 only through the slider";
    EXPECT_EQ(account->shedTime2, 99);
    EXPECT_EQ(account->flags, 0x100 | 0x10);
}

TEST_F(AccountPages, WithNoModeBitTheSchedulerOpensOnMinutesAndOkSetsIt) {
    // None of these bits is one of the four modes, 0x8, 0x10, 0x20 and 0x40, so the page has to
    // fall back to a mode of its own.
    account->flags = 0x100 | 0x1 | 0x20000 | 0x400000;
    ConfigureOn(kSchedulerTab, [](QDialog& window) {
        EXPECT_TRUE(
            Control<QRadioButton>(window, kScheduler.modeRadios[KVB_SCHEDULE_EVERY_MINUTES])->isChecked());
        EXPECT_TRUE(Enabled(window, kScheduler.minutesSlider));
        EXPECT_FALSE(Enabled(window, kScheduler.hoursSlider));
        EXPECT_FALSE(Enabled(window, kScheduler.timePicker));
    });
    EXPECT_EQ(account->flags, 0x100 | 0x1 | 0x20000 | 0x400000 | 0x8) << "bits no page owns stay";
}

TEST_F(AccountPages, EachRadioButtonEnablesItsControlAndSetsOnlyItsBit) {
    const struct Case {
        int mode;
        int enabled; // the one control enabled, or 0
        LONG bit;
    } cases[] = {
        {KVB_SCHEDULE_EVERY_HOURS, kScheduler.hoursSlider, 0x10},
        {KVB_SCHEDULE_DAILY, kScheduler.timePicker, 0x40},
        {KVB_SCHEDULE_MANUAL, 0, 0x20},
        {KVB_SCHEDULE_EVERY_MINUTES, kScheduler.minutesSlider, 0x8},
    };
    for (const Case& c : cases) {
        // 0x78 is all four mode bits at once, so each case also proves that the modes not chosen
        // are cleared; 0x100 must come through untouched.
        account->flags = 0x78 | 0x100;
        ConfigureOn(kSchedulerTab, [&](QDialog& window) {
            EXPECT_TRUE(Click(&window, kScheduler.modeRadios[static_cast<std::size_t>(c.mode)]));
            // Manual mode has 0 in enabled, which equals none of the three ids, so all three must
            // then be off.
            for (int id : {kScheduler.minutesSlider, kScheduler.hoursSlider, kScheduler.timePicker})
                EXPECT_EQ(Enabled(window, id), id == c.enabled) << c.mode << " " << id;
        });
        EXPECT_EQ(account->flags, c.bit | 0x100) << c.mode;
    }
}

TEST_F(AccountPages, SlidersAndThePickerGiveTheSchedule) {
    // 2001-03-04 05:06:07 local time: the picker is to change the time of day and keep this date.
    std::tm start{};
    // In std::tm years count from 1900 and months from 0, so 101 and 2 mean March 2001.
    start.tm_year = 101, start.tm_mon = 2, start.tm_mday = 4, start.tm_hour = 5, start.tm_min = 6,
    start.tm_sec = 7;
    // With -1 mktime works out for itself whether daylight saving applies, so the test doesn't
    // depend on the machine's time zone.
    start.tm_isdst = -1;
    account->shedTime3 = static_cast<LONG>(std::mktime(&start));
    account->flags = 0x40;
    ConfigureOn(kSchedulerTab, [](QDialog& window) {
        auto* picker = Control<QDateTimeEdit>(window, kScheduler.timePicker);
        EXPECT_EQ(picker->time(), QTime(5, 6, 7));
        EXPECT_TRUE(picker->isEnabled());
        picker->setTime(QTime(22, 45, 0));
        // The sliders are moved from code although daily mode is on. Their values are still stored
        // below, while the mode bit stays 0x40.
        Control<QSlider>(window, kScheduler.hoursSlider)->setValue(12);
        EXPECT_EQ(Text(window, kScheduler.hoursText), "12 hours");
        Control<QSlider>(window, kScheduler.minutesSlider)->setValue(3);
        EXPECT_EQ(Text(window, kScheduler.minutesText), "15 seconds");
    });
    // localtime_r takes a pointer to time_t, so the LONG is copied into one first.
    const std::time_t written = account->shedTime3;
    std::tm local{};
    localtime_r(&written, &local);
    EXPECT_EQ(std::tuple(local.tm_year, local.tm_mon, local.tm_mday), std::tuple(101, 2, 4));
    EXPECT_EQ(std::tuple(local.tm_hour, local.tm_min, local.tm_sec), std::tuple(22, 45, 0));
    EXPECT_EQ(account->shedTime2, 12);
    // Position 3 is below the one-minute mark at 6, so it is stored as 3 - 6 = -3.
    EXPECT_EQ(account->shedTime1, -3);
    EXPECT_EQ(account->flags, 0x40);
}

TEST_F(AccountPages, BrokerModeLocksTheReconnectControls) {
    // In LimitFlags 0x4 is the broker box, 0x2 the time box and 0x8 the wait box, as the result at
    // the end shows.
    SetProperty("LimitFlags", vlm::Variant(0x4));
    SetProperty("LimitMessages", vlm::Variant(3));
    ConfigureOn(kProcessingTab, [](QDialog& window) {
        EXPECT_TRUE(Control<QCheckBox>(window, kProcessing.brokerCheck)->isChecked());
        EXPECT_FALSE(Enabled(window, kProcessing.messagesSlider));
        EXPECT_FALSE(Enabled(window, kProcessing.timeSlider));
        EXPECT_FALSE(Enabled(window, kProcessing.timeCheck));
        EXPECT_TRUE(Enabled(window, kProcessing.messagesCheck));
        EXPECT_TRUE(Enabled(window, kProcessing.waitCheck));
        EXPECT_TRUE(Enabled(window, kProcessing.brokerCheck));
        // A reconnect box disables broker mode, which stays checked and so keeps the slider off.
        EXPECT_TRUE(Click(&window, kProcessing.messagesCheck));
        EXPECT_FALSE(Enabled(window, kProcessing.brokerCheck));
        EXPECT_TRUE(Control<QCheckBox>(window, kProcessing.brokerCheck)->isChecked());
        EXPECT_FALSE(Enabled(window, kProcessing.messagesSlider));
        // The order of these clicks matters. The messages box must be cleared to free the broker
        // box, and broker mode must go off before the time box can be used.
        EXPECT_TRUE(Click(&window, kProcessing.messagesCheck));
        EXPECT_TRUE(Click(&window, kProcessing.brokerCheck));
        EXPECT_TRUE(Click(&window, kProcessing.timeCheck));
        EXPECT_FALSE(Enabled(window, kProcessing.brokerCheck));
        EXPECT_TRUE(Enabled(window, kProcessing.timeSlider));
        EXPECT_FALSE(Enabled(window, kProcessing.messagesSlider));
        EXPECT_TRUE(Click(&window, kProcessing.waitCheck));
    });
    // Broker mode and the messages box are both off by now, which leaves the time and wait boxes.
    EXPECT_EQ(Property("LimitFlags"), 0x2 | 0x8);
    // The messages limit keeps its stored index even though its box is off and its slider was
    // disabled.
    EXPECT_EQ(Property("LimitMessages"), 3);
}

TEST_F(AccountPages, TheSliderTextsFollowTheTables) {
    const struct Case {
        int index;
        const char* messages;
        const char* time;
    } cases[] = {{0, "1 messages", "30 seconds"},
                 {1, "5 messages", "1 minute"},
                 {8, "1000 messages", "60 minutes"},
                 {9, "2500 messages", "120 minutes"}};
    // Checks both reconnect boxes and leaves broker mode off, the state in which the two sliders
    // are in use.
    SetProperty("LimitFlags", vlm::Variant(0x3));
    ConfigureOn(kProcessingTab, [&](QDialog& window) {
        auto* messages = Control<QSlider>(window, kProcessing.messagesSlider);
        auto* time = Control<QSlider>(window, kProcessing.timeSlider);
        // The messages table reaches index 12 and the time table stops at 9, so the shared cases
        // go no further than 9 and the last messages entry is tried on its own below.
        EXPECT_EQ(std::pair(messages->maximum(), time->maximum()), std::pair(12, 9));
        for (const Case& c : cases) {
            messages->setValue(c.index);
            time->setValue(c.index);
            EXPECT_EQ(Text(window, kProcessing.messagesText), c.messages) << c.index;
            EXPECT_EQ(Text(window, kProcessing.timeText), c.time) << c.index;
        }
        messages->setValue(12);
        EXPECT_EQ(Text(window, kProcessing.messagesText), "10000 messages");
    });
    // What is stored is the index in the table and not the amount: 12 stands for 10000 messages
    // and 9 for 120 minutes.
    EXPECT_EQ(Property("LimitMessages"), 12);
    EXPECT_EQ(Property("LimitTime"), 9);
}

TEST_F(AccountPages, StoredLimitsAreReadAsNumbersAndHeldInTheTables) {
    // Outside input: text where a number belongs, an index past the table, a bit no box owns.
    SetProperty("LimitFlags", vlm::Variant(0x10 | 0x1));
    SetProperty("LimitMessages", vlm::Variant(u"4"));
    // The time table ends at 9, so 77 is held to 9, and OK then writes the 9 back in place of the
    // 77.
    SetProperty("LimitTime", vlm::Variant(77));
    ConfigureOn(kProcessingTab, [](QDialog& window) {
        EXPECT_EQ(Control<QSlider>(window, kProcessing.messagesSlider)->value(), 4);
        EXPECT_EQ(Text(window, kProcessing.messagesText), "50 messages");
        EXPECT_EQ(Control<QSlider>(window, kProcessing.timeSlider)->value(), 9);
        EXPECT_EQ(Text(window, kProcessing.timeText), "120 minutes");
    });
    EXPECT_EQ(Property("LimitFlags"), 0x1) << "rebuilt from the four boxes";
    EXPECT_EQ(Property("LimitMessages"), 4) << "written back as a number";
    EXPECT_EQ(Property("LimitTime"), 9);
}

TEST_F(AccountPages, TheBrokerLoginIsEditableOnlyWhileEnabled) {
    account->account = u"old";
    account->password = u"secret";
    // Manual mode plus 0x10000, a bit these pages don't own. The Broker box must open unchecked in
    // spite of it, and the bit must outlast both rounds.
    account->flags = 0x20 | 0x10000;
    ConfigureOn(kBrokerTab, [](QDialog& window) {
        EXPECT_FALSE(Control<QCheckBox>(window, kBroker.enable)->isChecked());
        auto* login = Control<QLineEdit>(window, kBroker.loginEdit);
        auto* password = Control<QLineEdit>(window, kBroker.passwordEdit);
        EXPECT_EQ(login->text(), "old");
        EXPECT_EQ(password->text(), "secret");
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(login->isEnabled());
        EXPECT_FALSE(password->isEnabled());
        // The labels stay enabled while the edit fields are off; the check box governs just the
        // two fields.
        EXPECT_TRUE(Enabled(window, kBroker.loginLabel));
        EXPECT_TRUE(Enabled(window, kBroker.passwordLabel));
        EXPECT_TRUE(Click(&window, kBroker.enable));
        EXPECT_TRUE(login->isEnabled());
        EXPECT_TRUE(password->isEnabled());
        // Letters outside ASCII show that the texts reach the account as UTF-16 without loss.
        login->setText(QString::fromUtf8("Jürgen"));
        password->setText(QString::fromUtf8("pässwort"));
    });
    EXPECT_EQ(account->account, u"Jürgen");
    EXPECT_EQ(account->password, u"pässwort");
    EXPECT_EQ(account->flags, 0x20 | 0x10000 | kLoginBit);

    // The second round starts from what the first one stored, so the box opens checked and a
    // single click turns the login off.
    ConfigureOn(kBrokerTab, [](QDialog& window) {
        EXPECT_TRUE(Enabled(window, kBroker.loginEdit));
        EXPECT_TRUE(Click(&window, kBroker.enable));
        EXPECT_FALSE(Enabled(window, kBroker.loginEdit));
    });
    EXPECT_EQ(account->flags, 0x20 | 0x10000) << "unchecking clears the login bit";
    // Turning the login off drops its bit but keeps the name, so it is there again when the login
    // is turned back on.
    EXPECT_EQ(account->account, u"Jürgen");
}

TEST_F(AccountPages, CancelChangesNothingButTheLimitKeysAreCreated) {
    account->account = u"user";
    account->shedTime1 = 0;
    account->flags = 0x8 | 0x100;
    // Despite its name, flags holds the result of Configure, 1 after OK and 0 otherwise; the
    // account's flags word is checked separately below.
    const LONG flags = Configure([](QDialog& window) {
        // Every page is shown before the edits, so that each one has live controls with values
        // that Cancel must discard.
        for (int tab : {kBrokerTab, kProcessingTab, kSchedulerTab})
            ShowTab(window, tab);
        Click(&window, kBroker.enable);
        Control<QLineEdit>(window, kBroker.loginEdit)->setText("changed");
        Click(&window, kProcessing.waitCheck);
        Click(&window, kScheduler.modeRadios[KVB_SCHEDULE_DAILY]);
        Control<QSlider>(window, kScheduler.hoursSlider)->setValue(7);
        EXPECT_TRUE(Click(&window, IDCANCEL));
    });
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(account->account, u"user");
    EXPECT_EQ(account->flags, 0x8 | 0x100);
    // The zero interval must not turn into 1 as it would on OK, and the hours stay at their
    // default of 1 in spite of the 7 set above.
    EXPECT_EQ(std::tuple(account->shedTime1, account->shedTime2), std::tuple(0, 1));
    LONG size = 0;
    account->properties->get_Size(&size);
    // The property array starts without these keys and Cancel skips the store calls, so it is
    // opening the sheet that creates them, each with the number 0.
    EXPECT_EQ(size, 3);
    for (const char* key : {"LimitFlags", "LimitMessages", "LimitTime"})
        EXPECT_EQ(Property(key), 0) << key;
}

// The sheet's three pages rendered; the pictures go to VELMORA_SNAPSHOT_DIR when it is set (to
// look at them), else into the test's home.
TEST_F(AccountPages, TheSheetRendersItsThreePages) {
    const char* kept = std::getenv("VELMORA_SNAPSHOT_DIR");
    const std::string folder = kept ? kept : home.Path() + "/snapshots";
    account->account = u"broker-user";
    account->flags = 0x8 | kLoginBit;
    // -2 is one of the values below a minute and sits at slider position 4.
    account->shedTime1 = -2;
    SetProperty("LimitFlags", vlm::Variant(0x1 | 0x8));
    SetProperty("LimitMessages", vlm::Variant(5));
    std::vector<std::string> files;
    {
        vlm::ui::SnapshotSession snapshots(folder);
        // The empty function leaves the sheet to the snapshot session, which doesn't close it with
        // OK, so the result is 0.
        EXPECT_EQ(Configure({}), 0);
        // The names are copied out before the session goes away at the end of the block.
        files = snapshots.Files();
    }
    // File names come from the sheet's title with its spaces turned into underscores, followed by
    // the page number counted from 1.
    const std::string stem = folder + "/RFC822_Compilant_Files_Properties-";
    ASSERT_EQ(files, (std::vector<std::string>{stem + "1.png", stem + "2.png", stem + "3.png"}));
    for (const std::string& file : files) {
        const QImage image(QString::fromStdString(file));
        // A null image means that the file is missing or can't be decoded, and its width would
        // then say nothing.
        ASSERT_FALSE(image.isNull()) << file;
        EXPECT_GT(image.width(), 200) << file;
    }
}

} // namespace

} // namespace account_pages_test
