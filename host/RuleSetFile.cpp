#include "host/RuleSetFile.h"

#include "framework/PersistTextStream.h"
#include "framework/TextFunctions.h"
#include "host/HexWord.h"
#include "platform/com/Stream.h"

namespace vlm::host {

std::string LoadRuleSet(const std::string& path, ComPtr<IKVBRuleArray>& rules) {
    ComPtr<IStream> stream;
    HRESULT hr = SHCreateStreamOnFileA(path.c_str(), STGM_READ, stream.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return "cannot read " + path + ": error " + HexWord(hr);
    CKVBTextBuffer<256> header;
    while (header.ReadStreamLine(stream.Get()) > 0) {
        header.Trim(" \t");
        if (header.Length() > 0)
            break;
    }
    if (KVBCompareTextN(header.CStr(), "component", 9, FALSE) != 0)
        return path + " holds no component block";
    ComPtr<IUnknown> object;
    hr = IKVBPersistTextStream_GetComponent(stream.Get(), header.CStr(), nullptr,
                                            object.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return "cannot load " + path + ": error " + HexWord(hr);
    if (!object)
        return path + ": the class of its first block cannot be made (is it registered?)";
    if (FAILED(QueryInterfaceTo(object.Get(), rules)))
        return path + " does not start with a rule set";
    return {};
}

void UnlinkRules(IKVBRuleArray* rules) {
    LONG size = 0;
    rules->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBRule> rule;
        if (SUCCEEDED(rules->get_Item(i, rule.ReleaseAndGetAddressOf())) && rule)
            rule->put_RuleArray(nullptr);
    }
}

} // namespace vlm::host
