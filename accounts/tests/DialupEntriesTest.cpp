// The Connection page's entries from a stand-in dial-up component served for CLSID_KVBRAS.
#include "accounts/DialupEntries.h"
#include "framework/holders/BSTRArray.h"
#include "framework/interfaces/RASInterface.h"
#include "framework/registration/ModuleRegistrator.h"
#include "platform/com/DispatchImpl.h"

#include <gtest/gtest.h>

namespace {

// Answers only the request for entries; the other methods report E_NOTIMPL, so a caller that came
// to depend on one of them would get a failure.
class FakeRAS final : public vlm::ComClass<FakeRAS, vlm::DispatchImpl<IKVBRAS>> {
public:
    HRESULT IsConnected(BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT IsConnEstablished(BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT get_Connections(IKVBBSTRArray**) override { return E_NOTIMPL; }
    HRESULT get_Entries(IKVBBSTRArray** entries) override {
        // A failing answer returns before the out pointer is written, so the caller's own initial
        // value stays in it.
        if (FAILED(answer))
            return answer;
        // Detach below passes the array's one reference to the caller, who has to release it.
        ComPtr<CKVBBSTRArray> array;
        vlm::CreateObject(array);
        for (const char16_t* name : {u"Work", u"Home"})
            array->put_Item(vlm::Bstr(name).Get(), nullptr);
        *entries = array.Detach();
        return S_OK;
    }
    HRESULT DisconnectAll() override { return E_NOTIMPL; }

    HRESULT answer = S_OK;
};

// Its two results make either step fail: creation refuses the component itself, entries is what a
// created component answers when asked.
class FakeRegistrator final : public vlm::ComClass<FakeRegistrator, IKVBRegistrator> {
public:
    HRESULT Initialize(IKVBRegistrator*, IKVBRegistrator**) override { return S_OK; }
    HRESULT CreateInstance2(GUID* clsid, GUID* iid, LONG, IUnknown** out) override {
        *out = nullptr;
        // A set creation failure wins over the class check; otherwise a null or other class id is
        // reported as not registered.
        if (!clsid || *clsid != CLSID_KVBRAS || FAILED(creation))
            return FAILED(creation) ? creation : REGDB_E_CLASSNOTREG;
        ComPtr<FakeRAS> ras;
        vlm::CreateObject(ras);
        // Copied at creation, so a changed result reaches only components created afterwards.
        ras->answer = entries;
        return ras->QueryInterface(*iid, reinterpret_cast<void**>(out));
    }
    HRESULT CreateLocalInstance(GUID*, GUID*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT Advise(GUID*, IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT Unadvise(LONG) override { return E_NOTIMPL; }

    HRESULT creation = S_OK;
    HRESULT entries = S_OK;
};

TEST(DialupEntries, ComeFromTheDialUpComponentOrAreNone) {
    ComPtr<FakeRegistrator> registrator;
    vlm::CreateObject(registrator);
    KVBSetModuleRegistrator(registrator.Get());
    // The names must come in the component's order, Work before Home, not sorted.
    EXPECT_EQ(KVBSystemDialupEntries(), (std::vector<std::string>{"Work", "Home"}));
    // The component can now be created but refuses its entries; the next step makes creation
    // itself fail. Both must end in an empty list, not in an error.
    registrator->entries = E_FAIL;
    EXPECT_TRUE(KVBSystemDialupEntries().empty());
    registrator->creation = E_FAIL; // no dial-up library
    EXPECT_TRUE(KVBSystemDialupEntries().empty());
    // Takes the registrator out of the module again, so it doesn't outlast this test.
    KVBReleaseModuleRegistrator();
}

} // namespace
