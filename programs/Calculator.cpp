/*
 * Computes one script variable from text settings: placeholders are filled, the formula is
 * evaluated, and the value is formatted and stored. GenerateScript gathers the names in use into
 * variables_, the list from which the parameterless Run later fills both texts. That Run hands
 * them to the second one, which works in stages and returns false at the first that fails, after
 * logging it.
 */
#include "programs/Calculator.h"

#include "framework/host/DebugOutput.h"
#include "framework/text/BstrText.h"
#include "programs/FormulaFill.h"
#include "programs/FormulaParser.h"
#include "programs/ResultFormat.h"
#include "programs/SettingText.h"

#include <exception>
#include <stdexcept>
#include <string>

HRESULT CKVBCalculator::SetupDescriptor(IKVBComponent* descriptor) {
    // The result is held back, so the format is set whatever it says.
    const HRESULT hr =
        KVBSetDescriptorDefaults(descriptor, "Calculator", "Calculator", KVBCategoryProcessors, 1, 0);
    PutCustomText("ResultFormat", "%d");
    return hr;
}

HRESULT CKVBCalculator::GenerateScript(IKVBScriptEngine* engine, LONG) {
    // Emptied first, so names from earlier settings do not linger.
    variables_.RemoveAll();
    KVBCollectVariables(CustomText("CalcText").c_str(), variables_);
    KVBCollectVariables(CustomText("ResultFormat").c_str(), variables_);
    // Added separately, since neither text has to mention the result variable.
    if (const std::string output = CustomText("ResultVariable"); !output.empty())
        variables_.Insert(output.c_str(), nullptr);
    return WriteProcessorScript(engine, MessageArgument::None);
}

HRESULT CKVBCalculator::GetVariableCount(LONG* count) {
    if (!count)
        return S_OK;
    // Rebuilt on each call, so repeated calls do not add up: the count is 0 or 1.
    variableNames_.clear();
    if (std::string output = CustomText("ResultVariable"); !output.empty())
        variableNames_.push_back(std::move(output));
    *count = static_cast<LONG>(variableNames_.size());
    return S_OK;
}

bool CKVBCalculator::Run() {
    std::string formula, format, formulaFault;
    // A fault is only carried along here, so the debug trace still shows the texts of a run about
    // to fail.
    KVBFillFormula(CustomText("CalcText"), variables_, formula, kKVBMaxFormulaText, formulaFault);
    const bool formatFits =
        KVBFillSettingText(CustomText("ResultFormat"), variables_, format, kKVBMaxResultFormat);
    if (Debugger()) {
        TraceIdentity();
        KVBWriteDebugLogLines(Debugger(), "Expression", formula.c_str(), nullptr);
        WriteDebugLine("Output Format", format.c_str(), nullptr);
    }
    return Run(formula, formulaFault, format, formatFits);
}

bool CKVBCalculator::Run(const std::string& formula, const std::string& formulaFault,
                         const std::string& format, bool formatFits) {
    if (!formulaFault.empty()) {
        LogFailure("Function", formula, formulaFault.c_str());
        return false;
    }
    double value = 0;
    try {
        value = KVBFormulaParser(formula).Evaluate();
    } catch (const std::exception& error) {
        LogFailure("Function", formula, error.what());
        return false;
    }
    const std::string output = CustomText("ResultVariable");
    std::string text;
    try {
        // Checked after the evaluation, so if formula and format are both faulty, only the formula
        // is logged. The throw lands in the catch below, like a formatting error.
        if (!formatFits)
            throw std::length_error("The format is longer than " + std::to_string(kKVBMaxResultFormat) +
                                    " bytes.");
        text = KVBFormatResult(format, value);
        KVBStoreSettingResult(variables_, output, text);
    } catch (const std::exception& error) {
        LogFailure("Output Format", format, error.what());
        return false;
    }
    if (Debugger()) {
        WriteDebugLine("Setup variable", output.c_str(), nullptr);
        KVBWriteDebugLogLines(Debugger(), "Variable data", text.c_str(), nullptr);
    }
    return true;
}

void CKVBCalculator::LogFailure(const char* what, const std::string& text, const char* error) {
    const std::string line = std::string(what) + ": " + text + "\r\nError: " + error;
    KVBLogMessage(Debugger(), vlm::Bstr(u"Calculator").Get(), KVBBstrText(line).Get(), kKVBLogError);
}
