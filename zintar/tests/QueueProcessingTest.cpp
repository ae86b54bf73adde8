/*
 * Checks that KVBCheckQueueProcessing refuses editing, with one message box, exactly when the host
 * reports a nonzero processing value. HostSystem holds that value, HostRegistrator hands the
 * system object out, and KVBSetModuleRegistrator installs the registrator for the whole module.
 * Because that registration is shared state, each case has to release it again.
 */
#include "zintar/QueueProcessing.h"

#include "framework/host/HostInterfaces.h"
#include "framework/registration/ModuleRegistrator.h"
#include "platform/atl/ComClass.h"
#include "platform/testing/MessageBoxRecorder.h"

#include <gtest/gtest.h>

namespace queue_processing_test {

namespace {

class HostSystem final : public vlm::ComClass<HostSystem, IKVBSystemObject> {
public:
    explicit HostSystem(LONG processing) : processing_(processing) {}

    HRESULT get_LoggerPID(LONG*) override { return E_NOTIMPL; }
    HRESULT get_CatchMessage(LONG*) override { return E_NOTIMPL; }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT get_Window(HWND* window) override {
        *window = nullptr;
        return S_OK;
    }
    HRESULT get_AccountNames(IKVBBSTRArray**) override { return E_NOTIMPL; }
    HRESULT GetValue(LONG kind, void* value) override {
        // Only kind 1 is answered, and it is written as a LONG, so value must point to one.
        if (kind != 1)
            return E_INVALIDARG;
        *static_cast<LONG*>(value) = processing_;
        return S_OK;
    }

private:
    LONG processing_;
};

// Answers requests without a class id with the system object it was given, or with nothing.
class HostRegistrator final : public vlm::ComClass<HostRegistrator, IKVBRegistrator> {
public:
    explicit HostRegistrator(IKVBSystemObject* system) : system_(system) {}

    HRESULT Initialize(IKVBRegistrator*, IKVBRegistrator**) override { return S_OK; }
    // The result is cleared first, so a refused request leaves null. On success QueryInterface
    // adds the reference that the caller then owns.
    HRESULT CreateInstance2(GUID* pclsid, GUID* piid, LONG, IUnknown** ppUnk) override {
        *ppUnk = nullptr;
        if (pclsid || !system_)
            return E_NOINTERFACE;
        return system_->QueryInterface(*piid, reinterpret_cast<void**>(ppUnk));
    }
    HRESULT CreateLocalInstance(GUID*, GUID*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT Advise(GUID*, IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT Unadvise(LONG) override { return E_NOTIMPL; }

private:
    ComPtr<IKVBSystemObject> system_;
};

} // namespace

TEST(QueueProcessingTest, RefusesEditingOnlyWhileTheHostProcessesItsQueue) {
    struct Case {
        const char* name;
        bool host;
        LONG processing;
        bool locked;
    };
    // The -5 case pins down that the value is compared with zero, not with 1 or for being
    // positive.
    const Case cases[] = {
        {"queue processing runs", true, 1, true},
        {"any nonzero value", true, -5, true},
        {"queue idle", true, 0, false},
        {"no system object", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<HostSystem> system;
        // Without a host, system stays null and HostRegistrator answers E_NOINTERFACE, which must
        // count as not locked.
        if (c.host)
            vlm::CreateObject(system, c.processing);
        ComPtr<HostRegistrator> registrator;
        vlm::CreateObject(registrator, system.Get());
        KVBSetModuleRegistrator(registrator.Get());
        vlm::testing::MessageBoxRecorder boxes;
        EXPECT_EQ(KVBCheckQueueProcessing(), c.locked);
        // Released before the ASSERT below, which would leave the test at once and keep this
        // registrator installed for later tests.
        KVBReleaseModuleRegistrator();
        const auto shown = boxes.Boxes();
        // Has to be an ASSERT, since shown[0] is read next.
        ASSERT_EQ(shown.size(), c.locked ? 1u : 0u);
        if (c.locked) {
            EXPECT_EQ(shown[0].text, "You can't edit this component properties when queue processing.");
            EXPECT_EQ(shown[0].caption, "Velmora");
            EXPECT_EQ(shown[0].type, MB_ICONEXCLAMATION);
        }
    }
}

TEST(QueueProcessingTest, WithoutAModuleRegistratorNothingIsLocked) {
    // Clears whatever an earlier test may have installed, so the result does not depend on test
    // order.
    KVBReleaseModuleRegistrator();
    vlm::testing::MessageBoxRecorder boxes;
    EXPECT_FALSE(KVBCheckQueueProcessing());
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace queue_processing_test
