// The Attachments Writer's pages. "General" (dialog 1036): the output folder with "Browse...", the grid of
// per-attachment variables ("Variable List for File Names", one name a row) and the variable that
// receives every path with its "Group" button. "Advanced" (dialog 1037): how the sub-directory and the
// file names are composed, and a sample of the result, rebuilt on every change.
//
// Configure fills the members before the sheet runs and reads them after OK. When the General page's
// window goes, outputVariables becomes the grid's names (blanks around them cut, empty rows left out, each
// ended by LF) and rows tells, for the grid's names and then the store variable, the text typed and the
// name it was loaded as, so that a renamed variable takes its group along (VariableGroupMoves.h).
#pragma once

#include "framework/layers/VariableGroupMoves.h"
#include "framework/ui/LoadedVariableNames.h"
#include "framework/ui/PropertyPageWithToolbar.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariableEdit.h"
#include "framework/ui/VariablePage.h"
#include "platform/win32/TimeZone.h"

#include <string>
#include <vector>

inline constexpr int IDD_KVB_ATTACHMENTS_WRITER = 1036;
inline constexpr int IDD_KVB_ATTACHMENTS_WRITER_ADVANCED = 1037;
inline constexpr int IDC_KVB_ATTACH_FOLDER_LABEL = 434;
inline constexpr int IDC_KVB_ATTACH_FOLDER = 436;
inline constexpr int IDC_KVB_ATTACH_BROWSE = 435;
inline constexpr int IDC_KVB_ATTACH_VARIABLES = 437;
inline constexpr int IDC_KVB_ATTACH_STORE_LABEL = 573;
inline constexpr int IDC_KVB_ATTACH_STORE = 211;
inline constexpr int IDC_KVB_ATTACH_GROUP = 1129;
inline constexpr int IDC_KVB_ATTACH_DIR_BOX = 434;
inline constexpr int IDC_KVB_ATTACH_DIR_PREFIX_LABEL = 457;
inline constexpr int IDC_KVB_ATTACH_DIR_PREFIX = 211;
inline constexpr int IDC_KVB_ATTACH_DIR_CHECK_DATE = 438;
inline constexpr int IDC_KVB_ATTACH_DIR_DATE = 440;
inline constexpr int IDC_KVB_ATTACH_DIR_CHECK_TIME = 439;
inline constexpr int IDC_KVB_ATTACH_DIR_TIME = 441;
inline constexpr int IDC_KVB_ATTACH_DIR_CHECK_ID = 444;
inline constexpr int IDC_KVB_ATTACH_DIR_ID = 443;
inline constexpr int IDC_KVB_ATTACH_FILE_BOX = 435;
inline constexpr int IDC_KVB_ATTACH_FILE_PREFIX_LABEL = 456;
inline constexpr int IDC_KVB_ATTACH_FILE_PREFIX = 212;
inline constexpr int IDC_KVB_ATTACH_FILE_CHECK_DATE = 445;
inline constexpr int IDC_KVB_ATTACH_FILE_DATE = 446;
inline constexpr int IDC_KVB_ATTACH_FILE_CHECK_TIME = 447;
inline constexpr int IDC_KVB_ATTACH_FILE_TIME = 448;
inline constexpr int IDC_KVB_ATTACH_FILE_CHECK_ID = 449;
inline constexpr int IDC_KVB_ATTACH_FILE_ID = 450;
inline constexpr int IDC_KVB_ATTACH_SAMPLE_LABEL = 458;
inline constexpr int IDC_KVB_ATTACH_SAMPLE = 459;

class CKVBAttachConfigDialog final : public CKVBPropertyPageWithToolbar {
public:
    CKVBAttachConfigDialog();

    std::string outputDirName;
    std::string outputVariables;
    std::string storeName;
    std::vector<KVBVariableRow> rows;

    // The group chosen on the page, in the grid or with the "Group" button, for a variable text.
    const std::string* RecordedGroup(const std::string& text);

    const char* GetHelpPage() override { return "html/AttachmentsWriter.htm#general"; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void InitVariableGrid();
    void ReadVariableGrid();
    void OnBrowse();

    KVBLoadedVariableNames loadedNames_;
    std::string loadedStoreName_;
    CKVBRichEditCtrl folderEdit_;
    CKVBVariableEdit storeEdit_;
    CKVBVariableButton groupButton_;
};

// The settings of one group box of the Advanced page.
struct KVBAttachNamingFields {
    std::string prefix;
    BOOL checkDate = FALSE;
    std::string date;
    BOOL checkTime = FALSE;
    std::string time;
    BOOL checkId = FALSE;
    LONG idLength = 0;
};

class CKVBAttachAdvancedConfigDialog final : public CKVBVariablePage {
public:
    CKVBAttachAdvancedConfigDialog();

    KVBAttachNamingFields directory;
    KVBAttachNamingFields file;

    const char* GetHelpPage() override { return "html/AttachmentsWriter.htm#advanced"; }
    const DWORD* GetHelpIdMap() override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    // A sample identifier and the length it was drawn for (-1: none yet).
    struct SampleId {
        std::string id;
        long length = -1;
    };

    void UpdateControls();
    // The group box's settings as the controls show them now.
    KVBAttachNamingFields Shown(int prefixId, int checkDateId, int dateId, int checkTimeId, int timeId,
                                int checkId, int lengthId) const;
    // The date, time and identifier parts of the sample for one group box.
    std::string SampleParts(const KVBAttachNamingFields& fields, SampleId& id) const;

    SYSTEMTIME constructed_{};
    SampleId directoryId_;
    SampleId fileId_;
    CKVBRichEditCtrl dirPrefixEdit_;
    CKVBRichEditCtrl filePrefixEdit_;
};
