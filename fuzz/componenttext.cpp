// Component text from arbitrary bytes, read as a rule-set file is: the first block loads with the
// framework's classes served in-process (holders, condition items and groups, descriptors, property
// arrays and the collections; blocks of other classes are skipped). What loaded is saved as text
// and read back; from then on saving and reading back changes nothing.
#include "framework/holders/ComponentArray.h"
#include "framework/holders/ComponentHolder.h"
#include "framework/holders/ComponentHolderArray.h"
#include "framework/holders/ConditionArray.h"
#include "framework/holders/ConditionGroup.h"
#include "framework/holders/ConditionItem.h"
#include "framework/holders/ConditionItemArray.h"
#include "framework/holders/UnknownArray.h"
#include "framework/holders/UserArray.h"
#include "framework/layers/Component.h"
#include "framework/persistence/PersistTextStream.h"
#include "framework/persistence/PropertyArray.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/text/TextFunctions.h"
#include "platform/atl/ClassFactory.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win32/MessageBox.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// The module registrator the framework's classes create their parts through: the class registry.
class FuzzRegistrator final : public vlm::ComClass<FuzzRegistrator, IKVBRegistrator> {
public:
    HRESULT Initialize(IKVBRegistrator*, IKVBRegistrator**) override { return S_OK; }
    HRESULT CreateInstance2(GUID* clsid, GUID* iid, LONG, IUnknown** out) override {
        return CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, *iid, reinterpret_cast<void**>(out));
    }
    HRESULT CreateLocalInstance(GUID*, GUID*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT Advise(GUID*, IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT Unadvise(LONG) override { return E_NOTIMPL; }
};

template <class T> void Serve(REFCLSID clsid) {
    ComPtr<vlm::ClassFactory> factory;
    Require(SUCCEEDED(vlm::CreateObject(factory, vlm::ThisModule(), &vlm::CreateInstance<T>)));
    DWORD cookie = 0;
    Require(SUCCEEDED(CoRegisterClassObject(clsid, static_cast<IClassFactory*>(factory.Get()),
                                            CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)));
}

void ServeFrameworkClasses() {
    Serve<CKVBUnknownArray>(CLSID_KVBUnknownArray);
    Serve<CKVBPropertyArray>(CLSID_KVBPropertyArray);
    Serve<CKVBComponent>(CLSID_KVBComponent);
    Serve<CKVBComponentArray>(CLSID_KVBComponentArray);
    Serve<CKVBComponentHolder>(CLSID_KVBComponentHolder);
    Serve<CKVBComponentHolderArray>(CLSID_KVBComponentHolderArray);
    Serve<CKVBConditionItem>(CLSID_KVBConditionItem);
    Serve<CKVBConditionItemArray>(CLSID_KVBConditionItemArray);
    Serve<CKVBConditionArray>(CLSID_KVBConditionArray);
    Serve<CKVBConditionGroup>(CLSID_KVBConditionGroup);
    Serve<CKVBUserArray>(CLSID_KVBUserArray);
    ComPtr<FuzzRegistrator> registrator;
    Require(SUCCEEDED(vlm::CreateObject(registrator)));
    KVBSetModuleRegistrator(registrator.Get());
    // Boxes of damaged text are answered at once and not written out.
    vlm::SetMessageBoxPresenter(
        [](const vlm::MessageBoxRequest& box) { return vlm::DefaultMessageBoxAnswer(box.type); });
}

ComPtr<IStream> StreamOver(std::string_view bytes) {
    ComPtr<IStream> stream;
    Require(SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf())));
    if (!bytes.empty())
        Require(SUCCEEDED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr)));
    Require(SUCCEEDED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr)));
    return stream;
}

// The object of the first block, as a rule-set file is read; null when there is none.
ComPtr<IUnknown> LoadFirstBlock(std::string_view text) {
    ComPtr<IStream> stream = StreamOver(text);
    CKVBTextBuffer<256> header;
    while (header.ReadStreamLine(stream.Get()) > 0) {
        header.Trim(" \t");
        if (header.Length() > 0)
            break;
    }
    ComPtr<IUnknown> object;
    if (KVBCompareTextN(header.CStr(), "component", 9, FALSE) == 0)
        IKVBPersistTextStream_GetComponent(stream.Get(), header.CStr(), nullptr,
                                           object.ReleaseAndGetAddressOf());
    return object;
}

// The object's text at indent 0; empty when it cannot be saved.
std::string TextOf(IUnknown* object) {
    ComPtr<IStream> stream = StreamOver({});
    if (FAILED(IKVBPersistTextStream_SaveComponent(stream.Get(), object, nullptr, 0)))
        return {};
    STATSTG stat{};
    Require(SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)));
    Require(SUCCEEDED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr)));
    std::string text(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
    ULONG read = 0;
    Require(SUCCEEDED(stream->Read(text.data(), static_cast<ULONG>(text.size()), &read)));
    Require(read == text.size());
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ServeFrameworkClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const ComPtr<IUnknown> object = LoadFirstBlock(input);
    if (!object)
        return 0;
    // The first save may still hold what this format cannot carry back (a property whose name, its
    // blanks dropped, starts with "component" reads back as a block header); what it reads back as
    // is then saved and read back unchanged.
    const ComPtr<IUnknown> first = LoadFirstBlock(TextOf(object.Get()));
    if (!first)
        return 0;
    const std::string saved = TextOf(first.Get());
    const ComPtr<IUnknown> again = LoadFirstBlock(saved);
    Require(again != nullptr);
    Require(TextOf(again.Get()) == saved);
    return 0;
}
