/*
 * Opens the settings sheet by passing this processor, its dialog type and the title to the shared
 * template helper.
 */
#include "output/FileTemplateProcessor.h"

#include "output/TemplateConfigure.h"
#include "output/TemplateProcessorConfig.h"

HRESULT CKVBFileTemplateProcessor::Configure(IUnknown* context, LONG* flags) {
    return KVBConfigureTemplateProcessor<CKVBFileTemplateProcessorConfigDialog>(
        *this, "Set Value By File Template", false, context, flags);
}
