/*
 * Compares the Broker, Processing and Scheduler page classes with expected values written out by
 * hand: caption, help topic, help id map and the controls on show. Each test builds Expected rows
 * and passes them to CheckInstance, one page class per call. CheckInstance first reads the page
 * object's own data, then puts the page in a modal sheet, where a driver callback looks up the
 * controls, asks for help on the last one and rejects the window. The recorder has to be in place
 * before DoModal, because the help request is made while the sheet runs.
 */
#include "accounts/AccountPageValues.h"
#include "accounts/BrokerConfigPage.h"
#include "accounts/ProcessingConfigPage.h"
#include "accounts/SchedulerConfigPage.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/testing/UiDriving.h"

#include <QTabWidget>

#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace account_page_instances_test {

using vlm::ui::testing::HelpRecorder;
using vlm::ui::testing::ScopedModalDriver;

namespace {

struct Expected {
    const char* caption;
    int helpDialog;
    // The order counts twice: the id map is compared as a sequence, and the last entry is the
    // control help is asked on.
    std::vector<int> controls; // in the order of the template's arguments
    const char* topic;
};

// Every kind's instance: its page shows every control its help map names, each help id is formed
// with the right dialog, and F1 on a control asks for that id.
template <class Page> void CheckInstance(const Expected& expected) {
    SCOPED_TRACE(expected.topic);
    Page page;
    EXPECT_EQ(page.GetCaption(), expected.caption);
    EXPECT_STREQ(page.GetHelpPage(), expected.topic);
    std::vector<DWORD> pairs;
    // The map is a flat run of control and help id pairs that ends at a control id of 0, hence the
    // step of two.
    for (const DWORD* map = page.GetHelpIdMap(); map[0] != 0; map += 2)
        pairs.insert(pairs.end(), {map[0], map[1]});
    std::vector<DWORD> wanted;
    // The help id packs the dialog above the low 16 bits and sets the top bit: dialog 1053 (0x41D)
    // with control 588 (0x24C) gives 0x841D024C.
    for (int control : expected.controls)
        wanted.insert(wanted.end(), {static_cast<DWORD>(control),
                                     0x80000000u + static_cast<DWORD>(expected.helpDialog) * 0x10000u +
                                         static_cast<DWORD>(control)});
    EXPECT_EQ(pairs, wanted);

    vlm::ui::PropertySheet sheet("Properties");
    // The sheet is handed the address of page, which is declared earlier and so outlives it.
    sheet.AddPage(&page);
    HelpRecorder help;
    // The lookups run inside DoModal, while the window is open; reject() then ends the modal loop
    // so that the test can go on.
    ScopedModalDriver user([&](QDialog& window) {
        for (int control : expected.controls)
            EXPECT_NE(vlm::ui::FindControl(&window, control), nullptr) << control;
        page.OnHelpInfo(vlm::ui::FindControl(&window, expected.controls.back()));
        window.reject();
    });
    sheet.DoModal();
    // An assertion rather than an expectation, since the next line indexes the first request.
    ASSERT_EQ(help.requests.size(), 1u);
    // The cast gives both sides the same unsigned type, which matters as these ids have the top
    // bit set.
    EXPECT_EQ(static_cast<DWORD>(help.requests[0].helpId), wanted.back());
}

TEST(AccountPageInstances, BrokerPages) {
    vlm::testing::TempHome home;
    const auto broker = [](int dialog, std::vector<int> controls, const char* topic) {
        return Expected{"Broker", dialog, std::move(controls), topic};
    };
    CheckInstance<CKVBRFC822ServerConfig>(
        broker(1053, {588, 590, 589, 592, 591}, "html/RFC822AccountsServer.htm"));
    CheckInstance<CKVBEudoraAccountLogin>(
        broker(1087, {891, 893, 892, 895, 894}, "html/EudoraAccountsServer.htm"));
    CheckInstance<CKVBOE56LoginConfig>(broker(1061, {652, 654, 653, 656, 655}, "html/OEAccountsServer.htm"));
    CheckInstance<CKVBMAPILoginConfig>(
        broker(1081, {854, 856, 855, 858, 857}, "html/MAPIAccountsServer.htm"));
    CheckInstance<CKVBSimpleMAPIConfigServer>(
        broker(1075, {822, 824, 823, 826, 825}, "html/SMAPIAccountsServer.htm"));
    CheckInstance<CKVBUnixLoginConfig>(
        broker(1057, {617, 619, 618, 621, 620}, "html/UnixAccountsServer.htm"));
}

TEST(AccountPageInstances, ProcessingPages) {
    vlm::testing::TempHome home;
    const auto run = [](int dialog, int first, const char* topic) {
        std::vector<int> controls;
        // These pages number their eight controls in a row in map order, so first = 951 stands for
        // 951 to 958.
        for (int id = first; id < first + 8; ++id)
            controls.push_back(id);
        return Expected{"Processing", dialog, controls, topic};
    };
    // This page also has eight adjacent ids, 748 to 755, but its map lists them in another order,
    // so run() can't build the row.
    CheckInstance<CKVBUserProcessingConfig>(Expected{
        "Processing", 1069, {748, 751, 754, 752, 753, 755, 749, 750}, "html/UserAccountsProcessing.htm"});
    CheckInstance<CKVBIMAPProcessingPage>(run(1096, 951, "html/IMAPAccountsProcessing.htm"));
    CheckInstance<CKVBUnixAccountProcessingConfig>(run(1091, 921, "html/UnixAccountsProcessing.htm"));
    CheckInstance<CKVBRFC822ProcessingConfig>(run(1090, 913, "html/RFC822AccountsProcessing.htm"));
    CheckInstance<CKVBEudoraAccountProcessing>(run(1088, 896, "html/EudoraAccountsProcessing.htm"));
    CheckInstance<CKVBOE56ProcessingConfig>(run(1084, 876, "html/OE56AccountsProcessing.htm"));
    CheckInstance<CKVBMAPIProcessingConfig>(run(1083, 868, "html/MAPIAccountsProcessing.htm"));
    CheckInstance<CKVBSimpleMAPIConfigProcessing>(run(1078, 839, "html/SMAPIAccountsProcessing.htm"));
}

TEST(AccountPageInstances, SchedulerPagesAndThePop3OneBorrowsTheImapHelpIds) {
    vlm::testing::TempHome home;
    const auto scheduler = [](int helpDialog, std::vector<int> controls, const char* topic) {
        return Expected{"Scheduler", helpDialog, std::move(controls), topic};
    };
    // Two page classes expect this same list and the same help dialog, 1097; only their topics
    // differ.
    const std::vector<int> imapControls = {329, 250, 253, 254, 252, 1021, 1023, 1024, 1020};
    CheckInstance<CKVBUserConfigScheduler>(scheduler(1097, imapControls, "html/AccountsScheduler.htm"));
    CheckInstance<CKVBIMAPSchedulerPage>(scheduler(1097, imapControls, "html/IMAPAccountsScheduler.htm"));
    CheckInstance<CKVBUnixSchedulerConfig>(
        scheduler(1058, {623, 625, 629, 630, 627, 622, 624, 626, 628}, "html/UnixAccountsScheduler.htm"));
    CheckInstance<CKVBRFC822SchedulerConfig>(
        scheduler(1052, {595, 599, 596, 597, 601, 594, 598, 600, 602}, "html/RFC822AccountsScheduler.htm"));
    CheckInstance<CKVBEudoraAccountScheduler>(
        scheduler(1089, {908, 910, 909, 911, 912, 904, 905, 906, 907}, "html/EudoraAccountsScheduler.htm"));
    CheckInstance<CKVBOE56SchedulerConfig>(
        scheduler(1062, {661, 663, 662, 664, 665, 657, 658, 659, 660}, "html/OEAccountsScheduler.htm"));
    CheckInstance<CKVBMAPISchedulerConfig>(
        scheduler(1082, {863, 865, 864, 866, 867, 859, 860, 861, 862}, "html/MAPIAccountsScheduler.htm"));
    CheckInstance<CKVBSimpleMAPIConfigScheduler>(
        scheduler(1076, {831, 833, 832, 834, 835, 827, 828, 829, 830}, "html/SMAPIAccountsScheduler.htm"));
}

} // namespace

} // namespace account_page_instances_test
