// The Calculator's page "General" (dialog 1280): the formula, a keypad of functions, digits and
// operators, the result variable with its Group button and the result format (a combo box offering
// "%d", "%05d", "$%d" and "0x%08x", free text allowed). The sheet loads and saves the three texts
// through the page's property map.
//
// A keypad button inserts its text at the formula's caret, replacing the selection, by way of the
// clipboard: the text is put there as plain text and pasted, and the clipboard keeps it. Without a
// clipboard nothing happens.
#pragma once

#include "framework/layers/PagePropertyMap.h"
#include "framework/ui/ComboBox.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariablePage.h"

#include <array>
#include <string>

inline constexpr int IDD_KVB_CALCULATOR = 1280;
inline constexpr int IDC_KVB_CALCULATOR_FORMULA_LABEL = 1261;
inline constexpr int IDC_KVB_CALCULATOR_FORMULA = 1213;
inline constexpr int IDC_KVB_CALCULATOR_FUNCTIONS = 1272;
inline constexpr int IDC_KVB_CALCULATOR_NUMERIC = 1275;
inline constexpr int IDC_KVB_CALCULATOR_RESULT_LABEL = 1262;
inline constexpr int IDC_KVB_CALCULATOR_RESULT = 1270;
inline constexpr int IDC_KVB_CALCULATOR_GROUP = 1129;
inline constexpr int IDC_KVB_CALCULATOR_FORMAT_LABEL = 999;
inline constexpr int IDC_KVB_CALCULATOR_FORMAT = 1260;
inline constexpr int IDC_KVB_CALCULATOR_KEY_ASIN = 1230;
inline constexpr int IDC_KVB_CALCULATOR_KEY_ENTER = 1259;

// A keypad button: its control id, label and the text it inserts.
struct KVBCalculatorKey {
    int id;
    const char* label;
    const char* text;
};

// The keypad of functions, then of digits and operators, in the order the page lays them out.
const KVBCalculatorKey* KVBCalculatorFunctionKeys(std::size_t& count);
const KVBCalculatorKey* KVBCalculatorNumericKeys(std::size_t& count);

class CKVBCalculatorConfig final : public CKVBVariablePage {
public:
    CKVBCalculatorConfig() : CKVBVariablePage("General") {}

    std::string calcText;
    std::string resultVariable;
    std::string resultFormat;

    const KVBPropertyMapEntry* GetPropertyMap() override;
    const char* GetHelpPage() override { return "html/Calculator.htm"; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    void InsertKey(const char* text);

    std::array<KVBPropertyMapEntry, 4> map_{};
    CKVBRichEditCtrl formulaEdit_;
    CKVBVariableRichEdit resultEdit_;
    CKVBVariableButton groupButton_;
    CKVBComboBox formatBox_;
};
