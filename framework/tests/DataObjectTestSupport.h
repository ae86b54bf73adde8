// Serves the MIME library's data object in this process for as long as it lives, the way the
// library's class factory would once registered.
#pragma once

#include "platform/atl/ClassFactory.h"
#include "platform/com/ClassRegistry.h"
#include "vortane/DataObject.h"

#include <gtest/gtest.h>

namespace vlm::test {

class ServedDataObject {
public:
    ServedDataObject() {
        ComPtr<ClassFactory> factory;
        EXPECT_EQ(CreateObject(factory, ThisModule(), &CreateInstance<CKVBDataObject>), S_OK);
        EXPECT_EQ(CoRegisterClassObject(CLSID_KVBDataObject, static_cast<IClassFactory*>(factory.Get()),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
                  S_OK);
    }
    ~ServedDataObject() { CoRevokeClassObject(cookie_); }
    ServedDataObject(const ServedDataObject&) = delete;
    ServedDataObject& operator=(const ServedDataObject&) = delete;

private:
    DWORD cookie_ = 0;
};

} // namespace vlm::test
