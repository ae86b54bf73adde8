// CKVBProcessingConfig: the "Processing" page of every account kind: reconnect after a number of
// messages or after a time (each a check box with a slider over its table and a text beside it),
// "Wait for Processing Queue" and "Use in Broker Mode". Its values are the custom properties
// LimitFlags, LimitMessages and LimitTime (the two slider indexes).
//
// Enabling, after every click of a check box: "Use in Broker Mode" only while neither reconnect box
// is checked; each slider only while its box is checked and broker mode is not; the reconnect-after-
// time box only while broker mode is not checked. A box keeps its check while disabled. When the
// page's window goes, LimitFlags is rebuilt from the four boxes alone.
#pragma once

#include "accounts/AccountKindPage.h"
#include "framework/persistence/PropertyArrayInterface.h"
#include "platform/ui/SliderCtrl.h"

#include <string>

struct KVBProcessingConfigIds {
    int dialog;
    int messagesCheck;
    int messagesSlider;
    int messagesText;
    int timeCheck;
    int timeSlider;
    int timeText;
    int waitCheck;
    int brokerCheck;
    const char* helpPage;
};

class CKVBProcessingConfigBase : public CKVBAccountKindPage<KVBProcessingConfigIds, 8> {
public:
    explicit CKVBProcessingConfigBase(const KVBProcessingConfigIds& ids);

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

    LONG limitFlags = 0;
    // Indexes into kKVBLimitMessageCounts and kKVBLimitTimeSeconds.
    int messagesIndex = 0;
    int timeIndex = 0;
    // While the window exists: the boxes and the texts beside the sliders.
    BOOL reconnectMessages = FALSE;
    BOOL reconnectTime = FALSE;
    BOOL brokerMode = FALSE;
    BOOL waitForQueue = FALSE;
    std::string messagesText;
    std::string timeText;
    // The custom properties' ids, kept by KVBLoadProcessingPage for the way back.
    LONG limitFlagsId = 0;
    LONG limitMessagesId = 0;
    LONG limitTimeId = 0;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void FormTexts();
    void ApplyEnablingRule();

    vlm::ui::SliderCtrl messagesSlider_;
    vlm::ui::SliderCtrl timeSlider_;
};

template <const KVBProcessingConfigIds& Row>
using CKVBProcessingConfig = CKVBAccountKindPageOf<CKVBProcessingConfigBase, Row>;

// The kinds' rows: dialog; messages check, slider, text; time check, slider, text; "Wait for
// Processing Queue"; "Use in Broker Mode"; topic.
inline constexpr KVBProcessingConfigIds kKVBUserProcessingConfigIds{
    1069, 748, 751, 754, 752, 753, 755, 749, 750, "html/UserAccountsProcessing.htm"};
inline constexpr KVBProcessingConfigIds kKVBIMAPProcessingPageIds{
    1096, 951, 952, 953, 954, 955, 956, 957, 958, "html/IMAPAccountsProcessing.htm"};
inline constexpr KVBProcessingConfigIds kKVBUnixAccountProcessingConfigIds{
    1091, 921, 922, 923, 924, 925, 926, 927, 928, "html/UnixAccountsProcessing.htm"};
inline constexpr KVBProcessingConfigIds kKVBRFC822ProcessingConfigIds{
    1090, 913, 914, 915, 916, 917, 918, 919, 920, "html/RFC822AccountsProcessing.htm"};
inline constexpr KVBProcessingConfigIds kKVBEudoraAccountProcessingIds{
    1088, 896, 897, 898, 899, 900, 901, 902, 903, "html/EudoraAccountsProcessing.htm"};
inline constexpr KVBProcessingConfigIds kKVBOE56ProcessingConfigIds{
    1084, 876, 877, 878, 879, 880, 881, 882, 883, "html/OE56AccountsProcessing.htm"};
inline constexpr KVBProcessingConfigIds kKVBMAPIProcessingConfigIds{
    1083, 868, 869, 870, 871, 872, 873, 874, 875, "html/MAPIAccountsProcessing.htm"};
inline constexpr KVBProcessingConfigIds kKVBSimpleMAPIConfigProcessingIds{
    1078, 839, 840, 841, 842, 843, 844, 845, 846, "html/SMAPIAccountsProcessing.htm"};

using CKVBUserProcessingConfig = CKVBProcessingConfig<kKVBUserProcessingConfigIds>;
using CKVBIMAPProcessingPage = CKVBProcessingConfig<kKVBIMAPProcessingPageIds>;
using CKVBUnixAccountProcessingConfig = CKVBProcessingConfig<kKVBUnixAccountProcessingConfigIds>;
using CKVBRFC822ProcessingConfig = CKVBProcessingConfig<kKVBRFC822ProcessingConfigIds>;
using CKVBEudoraAccountProcessing = CKVBProcessingConfig<kKVBEudoraAccountProcessingIds>;
using CKVBOE56ProcessingConfig = CKVBProcessingConfig<kKVBOE56ProcessingConfigIds>;
using CKVBMAPIProcessingConfig = CKVBProcessingConfig<kKVBMAPIProcessingConfigIds>;
using CKVBSimpleMAPIConfigProcessing = CKVBProcessingConfig<kKVBSimpleMAPIConfigProcessingIds>;

// Before the sheet runs: LimitFlags, LimitMessages and LimitTime from the account's custom
// properties, each created as the number 0 when missing; a value that is no number reads as 0.
void KVBLoadProcessingPage(CKVBProcessingConfigBase& page, IKVBPropertyArray* properties);
// After OK: the three written back as numbers (VT_I4) by their ids.
void KVBStoreProcessingPage(const CKVBProcessingConfigBase& page, IKVBPropertyArray* properties);
