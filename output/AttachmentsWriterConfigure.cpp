#include "output/AttachmentsWriter.h"

HRESULT CKVBAttachProcessor::Configure(IUnknown*, LONG* flags) {
    if (flags)
        *flags = 0;
    return E_NOTIMPL;
}
