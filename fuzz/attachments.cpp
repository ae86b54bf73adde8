// The attachment list over arbitrary messages: every listed name is one path component that stays
// in its folder, every entry's part decodes without failing, and every uuencoded block lies inside its text.
#include "vortane/Attachments.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"
#include "vortane/DataObjectBytes.h"
#include "vortane/MessagePart.h"
#include "vortane/UUEncodedBlocks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

template <class T> ComPtr<T> New() {
    ComPtr<T> object;
    Require(vlm::CreateObject(object) == S_OK);
    return object;
}

bool IsSafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (const vlm::UUEncodedBlock& block : vlm::FindUUEncodedBlocks(input))
        Require(!block.name.empty() && block.start + block.length <= size);

    ComPtr<IKVBDataObject> message;
    Require(KVBCreateByteDataObject(static_cast<LONG>(size), VT_UI1, message.ReleaseAndGetAddressOf()) ==
            S_OK);
    KVBDataObjectBytes view;
    Require(KVBLockDataObjectBytes(message.Get(), view) == S_OK);
    std::copy(input.begin(), input.end(), view.bytes);
    KVBUnlockDataObjectBytes(view);

    auto root = New<CKVBMessagePart>();
    Require(root->ParseObject(message.Get()) == S_OK);
    auto list = New<CKVBMessageAttachments>();
    Require(list->Parse(root.Get()) == S_OK);
    LONG count = 0;
    list->get_Count(&count);
    for (LONG index = 0; index < count; ++index) {
        BSTR name = nullptr;
        Require(list->get_Filename(index, &name) == S_OK && name);
        vlm::Bstr owned = vlm::Bstr::Attach(name);
        Require(IsSafeName(vlm::WideToAnsi(owned.View())));
        // A part whose header block never ends has no body, and then no decoded bytes either.
        ComPtr<IKVBDataObject> binary;
        Require(list->get_Binary(index, binary.ReleaseAndGetAddressOf()) == S_OK);
    }
    return 0;
}
