// CKVBCalculator (coclass KVBCalculator, "Calculator"): computes its formula (the custom property
// "CalcText", FormulaParser.h) with the placeholders of script variables filled in, each as one number
// (FormulaFill.h), formats the value by "ResultFormat" (ResultFormat.h; "%d" for a new Calculator) and
// stores the text in the variable that "ResultVariable" names (nothing when none is bound, which is no
// failure).
//
// A faulty formula is logged as "Function: " formula CR LF "Error: " message, a faulty format as
// "Output Format: " format CR LF "Error: " message, type 2 under the source "Calculator"; nothing is
// stored and the result is 0. Execute answers S_OK.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"

#include <cstddef>

inline constexpr CLSID CLSID_KVBCalculator = MakeGuid("99DBF944-D716-4589-A2CB-FB18CE190B39");

inline constexpr KVBComponentRegistration KVBCalculatorRegistration{
    "components.KVBCalculator.1", "components.KVBCalculator", "KVBCalculator Class", KVBCategoryProcessors,
    "Calculator"};

// The filled formula: typed text with a few values in it. Beyond this it is no formula, and the
// parser's lists would grow with it.
inline constexpr std::size_t kKVBMaxFormulaText = 2u << 20;

inline constexpr int IDI_KVB_CALCULATOR = 336;

class CKVBCalculator final
    : public CKVBProcessorVariableImpl2<CKVBCalculator, CLSID_KVBCalculator, IDI_KVB_CALCULATOR,
                                        KVBCommandId(KVBCommandGroup::Processors, 21),
                                        KVBCalculatorRegistration> {
public:
    static constexpr const char* helpPage = "Calculator";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The ResultVariable name when it is not empty.
    HRESULT GetVariableCount(LONG* count) override;
    // The sheet "Calculator" (CalculatorConfig.h); *flags 1 after OK, else 0.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    bool Run() override;
    // formulaFault: why the formula could not be filled (FormulaFill.h), empty when it was.
    bool Run(const std::string& formula, const std::string& formulaFault, const std::string& format,
             bool formatFits);
    void LogFailure(const char* what, const std::string& text, const char* error);
};
