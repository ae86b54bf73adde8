/*
 * Asks the dial-up component for its entry array and copies the names out as ANSI text, giving an
 * empty list when either step fails.
 */
#include "accounts/DialupEntries.h"

#include "framework/interfaces/RASInterface.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"

std::vector<std::string> KVBSystemDialupEntries() {
    ComPtr<IKVBRAS> ras;
    if (FAILED(KVBCreateSystemInstance(CLSID_KVBRAS, uuidof<IKVBRAS>(),
                                       reinterpret_cast<void**>(ras.ReleaseAndGetAddressOf()))))
        return {};
    ComPtr<IKVBBSTRArray> entries;
    if (FAILED(ras->get_Entries(entries.ReleaseAndGetAddressOf())) || !entries)
        return {};
    // Starting from 0 means an array that reports no size yields no names.
    LONG size = 0;
    entries->get_Size(&size);
    std::vector<std::string> names;
    for (LONG i = 0; i < size; ++i) {
        vlm::Bstr name;
        // An entry that cannot be read is left out, so positions in the result may be lower than
        // in the array.
        if (SUCCEEDED(entries->get_Item(i, name.ReleaseAndGetAddressOf())))
            names.push_back(KVBAnsiText(name.Get()));
    }
    return names;
}
