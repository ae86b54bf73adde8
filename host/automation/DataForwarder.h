// The host's listener on every message the rules process: each OnData a rule raises (the Data Sender)
// goes to the application object's subscribers of that rule, named by its title.
#pragma once

#include "framework/interfaces/MessageInterface.h"
#include "host/automation/Application.h"

namespace vlm::host {

class CKVBDataForwarder final : public ComClass<CKVBDataForwarder, DispatchImpl<IVLMEvents>> {
public:
    static constexpr Aggregation aggregation = Aggregation::NotAllowed;
    explicit CKVBDataForwarder(CVelmoraApplication* application) : application_(application) {}

    // retval is left as the message passed it.
    HRESULT OnData(IDispatch* rule, IDispatch* message, LONG count, VARIANT names, VARIANT values,
                   LONG* retval) override;

private:
    ComPtr<CVelmoraApplication> application_;
};

} // namespace vlm::host
