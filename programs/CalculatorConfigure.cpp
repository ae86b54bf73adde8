/*
 * Runs the Calculator's configuration sheet with its single page and gives
 * KVBRunConfigurationSheet a callback that renames the result variable's group after the name held
 * by the page.
 */
#include "programs/Calculator.h"

#include "framework/ui/PropertySheet.h"
#include "programs/CalculatorConfig.h"

HRESULT CKVBCalculator::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Calculator", IKVBProcessor::iid}, [&] {
        CKVBPropertySheet sheet("Calculator", flags ? *flags : 0, Descriptor(), context);
        sheet.SetResizable(TRUE);
        CKVBCalculatorConfig page;
        page.PageFlags() |= vlm::ui::PSP_HASHELP;
        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            // Null when the page has no group for the name, and null is then passed on.
            const std::string* group = page.FindVariableGroup(page.resultVariable);
            RenameVariableGroup(CustomText("ResultVariable").c_str(), page.resultVariable.c_str(),
                                group ? group->c_str() : nullptr);
        });
    });
}
