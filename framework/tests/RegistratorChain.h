// Objects made by class id, and the host's registrator chain for tests that create components through
// the registry: the components library's module registrator linked into a system registrator.
#pragma once

#include "framework/registration/ComponentsRegistrator.h"
#include "framework/registration/SystemRegistrator.h"
#include "platform/com/ClassRegistry.h"

#include <gtest/gtest.h>

namespace vlm::test {

template <class I> ComPtr<I> CreateByClassId(REFCLSID clsid) {
    ComPtr<I> object;
    EXPECT_EQ(
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(object.ReleaseAndGetAddressOf())),
        S_OK);
    return object;
}

class RegistratorChain {
public:
    // Call through ASSERT_NO_FATAL_FAILURE, with the libraries already registered.
    void Link() {
        system = CreateByClassId<IKVBRegistrator>(CLSID_KVBSystemRegistrator);
        components = CreateByClassId<IKVBRegistrator>(CLSID_KVBComponentsRegistrator);
        ASSERT_TRUE(system && components);
        IKVBRegistrator* local = nullptr;
        ASSERT_EQ(components->Initialize(system.Get(), &local), S_OK);
        ASSERT_EQ(system->Initialize(nullptr, &local), S_OK);
        local->Release();
    }
    void Unlink() {
        if (system)
            system->Initialize(nullptr, nullptr);
    }

private:
    ComPtr<IKVBRegistrator> system;
    ComPtr<IKVBRegistrator> components;
};

} // namespace vlm::test
