#include "platform/com/DescribedMember.h"

namespace vlm {

void AddDescribedMember(const FUNCDESC& desc, DescribedMember& kind) {
    kind.described = true;
    int params = 0;
    for (SHORT p = 0; p < desc.cParams && desc.lprgelemdescParam; ++p)
        if (!(desc.lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FRETVAL))
            ++params;
    switch (desc.invkind) {
    case INVOKE_FUNC:
        kind.method = true;
        break;
    case INVOKE_PROPERTYGET:
        kind.get = true;
        kind.getParams = params;
        break;
    case INVOKE_PROPERTYPUT:
        kind.put = true;
        break;
    case INVOKE_PROPERTYPUTREF:
        kind.putRef = true;
        break;
    }
}

} // namespace vlm
