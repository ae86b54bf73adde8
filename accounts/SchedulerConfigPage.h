// CKVBSchedulerConfig: the "Scheduler" page of every account kind: when the host checks the account.
// Four radio buttons choose the mode (every N minutes, every N hours, daily at a time, manually);
// the minutes slider (ShedTime1), the hours slider (ShedTime2) and the time picker (ShedTime3, of
// which only the time of day is shown and edited) are each enabled only in their mode.
//
// The page keeps ShedTime1 itself and turns it into the slider's position only while its window
// exists (0 reads as 1 minute), so a page never shown gives back the value it was given.
#pragma once

#include "accounts/AccountKindPage.h"
#include "framework/interfaces/AccountInterface.h"
#include "platform/ui/SliderCtrl.h"

#include <array>
#include <string>

struct KVBSchedulerConfigIds {
    int dialog;
    // The dialog id the help ids are formed with (the page's own, but for the POP3 kind).
    int helpDialog;
    int minutesSlider;
    int hoursSlider;
    int minutesText;
    int hoursText;
    int timePicker;
    // "Check Every" (minutes), "Check Every" (hours), "Check Daily at", "Manual Checking".
    std::array<int, 4> modeRadios;
    const char* helpPage;
};

class CKVBSchedulerConfigBase : public CKVBAccountKindPage<KVBSchedulerConfigIds, 9> {
public:
    explicit CKVBSchedulerConfigBase(const KVBSchedulerConfigIds& ids);

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

    LONG shedTime1 = 0;
    LONG hours = 0;
    // One of KVB_SCHEDULE_EVERY_MINUTES ... KVB_SCHEDULE_MANUAL.
    int mode = 0;
    // A time value (seconds since 1970 UTC); the picker shows its local time of day.
    LONGLONG dailyTime = 0;
    // While the window exists: the minutes slider's position and the texts beside the sliders.
    int minutesPosition = 0;
    std::string minutesText;
    std::string hoursText;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void FormTexts();
    void ApplyEnablingRule();

    vlm::ui::SliderCtrl minutesSlider_;
    vlm::ui::SliderCtrl hoursSlider_;
};

template <const KVBSchedulerConfigIds& Row>
using CKVBSchedulerConfig = CKVBAccountKindPageOf<CKVBSchedulerConfigBase, Row>;

// The kinds' rows: dialog, help dialog; minutes slider, hours slider, minutes text, hours text, time
// picker; the radio buttons minutes, hours, daily, manual; topic. The POP3 page borrows the help ids
// of the IMAP page, whose controls have the same ids.
inline constexpr KVBSchedulerConfigIds kKVBUserConfigSchedulerIds{
    153, 1097, 329, 250, 253, 254, 252, {1021, 1023, 1024, 1020}, "html/AccountsScheduler.htm"};
inline constexpr KVBSchedulerConfigIds kKVBIMAPSchedulerPageIds{
    1097, 1097, 329, 250, 253, 254, 252, {1021, 1023, 1024, 1020}, "html/IMAPAccountsScheduler.htm"};
inline constexpr KVBSchedulerConfigIds kKVBUnixSchedulerConfigIds{
    1058, 1058, 623, 625, 629, 630, 627, {622, 624, 626, 628}, "html/UnixAccountsScheduler.htm"};
inline constexpr KVBSchedulerConfigIds kKVBRFC822SchedulerConfigIds{
    1052, 1052, 595, 599, 596, 597, 601, {594, 598, 600, 602}, "html/RFC822AccountsScheduler.htm"};
inline constexpr KVBSchedulerConfigIds kKVBEudoraAccountSchedulerIds{
    1089, 1089, 908, 910, 909, 911, 912, {904, 905, 906, 907}, "html/EudoraAccountsScheduler.htm"};
inline constexpr KVBSchedulerConfigIds kKVBOE56SchedulerConfigIds{
    1062, 1062, 661, 663, 662, 664, 665, {657, 658, 659, 660}, "html/OEAccountsScheduler.htm"};
inline constexpr KVBSchedulerConfigIds kKVBMAPISchedulerConfigIds{
    1082, 1082, 863, 865, 864, 866, 867, {859, 860, 861, 862}, "html/MAPIAccountsScheduler.htm"};
inline constexpr KVBSchedulerConfigIds kKVBSimpleMAPIConfigSchedulerIds{
    1076, 1076, 831, 833, 832, 834, 835, {827, 828, 829, 830}, "html/SMAPIAccountsScheduler.htm"};

using CKVBUserConfigScheduler = CKVBSchedulerConfig<kKVBUserConfigSchedulerIds>;
using CKVBIMAPSchedulerPage = CKVBSchedulerConfig<kKVBIMAPSchedulerPageIds>;
using CKVBUnixSchedulerConfig = CKVBSchedulerConfig<kKVBUnixSchedulerConfigIds>;
using CKVBRFC822SchedulerConfig = CKVBSchedulerConfig<kKVBRFC822SchedulerConfigIds>;
using CKVBEudoraAccountScheduler = CKVBSchedulerConfig<kKVBEudoraAccountSchedulerIds>;
using CKVBOE56SchedulerConfig = CKVBSchedulerConfig<kKVBOE56SchedulerConfigIds>;
using CKVBMAPISchedulerConfig = CKVBSchedulerConfig<kKVBMAPISchedulerConfigIds>;
using CKVBSimpleMAPIConfigScheduler = CKVBSchedulerConfig<kKVBSimpleMAPIConfigSchedulerIds>;

// Before the sheet runs: ShedTime1, ShedTime2, ShedTime3 (widened) and the mode from Flags.
void KVBLoadSchedulerPage(CKVBSchedulerConfigBase& page, IKVBUser* account);
// After OK: ShedTime1, ShedTime2, ShedTime3 (the daily time's low 32 bits) stored, and the mode's bit
// set in flags, the Flags word the kind is rebuilding after clearing the bits its pages own.
void KVBStoreSchedulerPage(const CKVBSchedulerConfigBase& page, IKVBUser* account, LONG& flags);
