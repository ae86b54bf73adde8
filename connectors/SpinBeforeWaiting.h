// IKVBSpinBeforeWaiting: offered by the socket connector of the connectors library, through which a
// caller that has a core to spare lets the connector's receives poll the socket before they sleep,
// while answers keep coming within a short while (ReceiveSpin.h). Off until set.
#pragma once

#include "platform/com/Unknown.h"

struct IKVBSpinBeforeWaiting : IUnknown {
    static constexpr IID iid = MakeGuid("AA771BA1-5434-46E8-84BE-4552D94D385E");
    virtual HRESULT SpinBeforeWaiting(BOOL spin) = 0;

protected:
    ~IKVBSpinBeforeWaiting() = default;
};
