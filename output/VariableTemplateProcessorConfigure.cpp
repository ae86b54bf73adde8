/*
 * Opens the resizable sheet for the text template through the shared helper, which keeps edits
 * only after OK.
 */
#include "output/VariableTemplateProcessor.h"

#include "output/TemplateConfigure.h"
#include "output/TemplateProcessorConfig.h"

HRESULT CKVBVariableTemplateProcessor::Configure(IUnknown* context, LONG* flags) {
    return KVBConfigureTemplateProcessor<CKVBVariableTemplateProcessorConfigDialog>(
        *this, "Set Value By Template", true, context, flags);
}
