// CKVBHTTPReaderConfigDialog: the "General" page of the HTTP Reader (dialog 1039). The URL grid (478, one
// row per address and an empty one, toolbar 7512) and, for the selected address, its parameters (grid 483,
// "Name" and "Value", toolbar 7513), its method (484: GET, POST), its output and status variables (211 and
// 212 with their group buttons 1131 and 1130); the timeout slider (489, 1 to 30 minutes) with its text
// (491).
//
// Configure fills urls and timeout (seconds) before the sheet runs. Leaving a URL row stores the page into
// that row's address: its parameters become the rows whose name and value are both filled; a row whose text
// was typed and has no address yet gets a new one (GET, no parameters). When the page goes, urls becomes the
// addresses of the rows whose text is not empty, in grid order, and timeout the slider's minutes times 60.
#pragma once

#include "framework/ui/PropertyPageWithToolbar.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariableEdit.h"
#include "output/HTTPReaderSettings.h"
#include "platform/ui/SliderCtrl.h"

#include <memory>
#include <vector>

inline constexpr int IDD_KVB_HTTP_READER = 1039;
inline constexpr int IDI_KVB_HTTP_READER = 277;
inline constexpr int IDC_KVB_HTTP_OUTPUT = 211;
inline constexpr int IDC_KVB_HTTP_STATUS = 212;
inline constexpr int IDC_KVB_HTTP_URLS = 478;
inline constexpr int IDC_KVB_HTTP_PARAMETER_GROUP = 479;
inline constexpr int IDC_KVB_HTTP_METHOD_LABEL = 480;
inline constexpr int IDC_KVB_HTTP_PARAMETERS = 483;
inline constexpr int IDC_KVB_HTTP_METHOD = 484;
inline constexpr int IDC_KVB_HTTP_OUTPUT_LABEL = 485;
inline constexpr int IDC_KVB_HTTP_STATUS_LABEL = 486;
inline constexpr int IDC_KVB_HTTP_TIMEOUT_LABEL = 487;
inline constexpr int IDC_KVB_HTTP_SHORT = 488;
inline constexpr int IDC_KVB_HTTP_TIMEOUT = 489;
inline constexpr int IDC_KVB_HTTP_LONG = 490;
inline constexpr int IDC_KVB_HTTP_TIMEOUT_TEXT = 491;
inline constexpr int IDC_KVB_HTTP_ICON = 492;
inline constexpr int IDC_KVB_HTTP_STATUS_GROUP = 1130;
inline constexpr int IDC_KVB_HTTP_OUTPUT_GROUP = 1131;

class CKVBHTTPReaderConfigDialog final : public CKVBPropertyPageWithToolbar2 {
public:
    CKVBHTTPReaderConfigDialog() : CKVBPropertyPageWithToolbar2("General") {}

    std::vector<KVBHTTPReaderUrl> urls;
    LONG timeout = 0;

    const char* GetHelpPage() override { return "html/HTTPReader.htm"; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;
    void OnGridNotify(vlm::ui::GridCtrl& grid, int code, vlm::ui::CellID cell) override;
    void OnAdd() override;
    void OnDelete() override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    std::string LineText(int id);
    void SetLineText(int id, const std::string& text);
    KVBHTTPReaderUrl* ItemOf(int row);
    void StoreRow(int row);
    void LoadRow(int row);
    void ShowTimeout();
    void Collect();

    std::vector<std::unique_ptr<KVBHTTPReaderUrl>> items_;
    int currentRow_ = -1;
    bool rowsChanging_ = false;
    int minutes_ = 1;
    CKVBVariableEdit outputEdit_;
    CKVBVariableEdit statusEdit_;
    CKVBVariableButton outputButton_;
    CKVBVariableButton statusButton_;
    vlm::ui::SliderCtrl slider_;
};
