// Shared by the MIME object tests: objects made in-process, ANSI bytes to BSTR arguments and back from BSTR
// results, data objects over bytes and what their windows hold, and header lists as name/value pairs.
#pragma once

#include "framework/text/BstrText.h"
#include "platform/atl/ComClass.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"
#include "vortane/AttachmentsInterface.h"
#include "vortane/DataObjectBytes.h"
#include "vortane/MessageParameters.h"
#include "vortane/MessagePartInterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlm::test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

template <class T> ComPtr<T> New() {
    ComPtr<T> object;
    EXPECT_EQ(CreateObject(object), S_OK);
    return object;
}

inline Bstr AnsiBstr(std::string_view bytes) {
    return KVBBstrText(bytes);
}

// Takes over a BSTR result: its ANSI bytes, or nothing when the result was left null.
inline std::optional<std::string> Taken(BSTR text) {
    Bstr owned = Bstr::Attach(text);
    if (!text)
        return std::nullopt;
    return WideToAnsi(owned.View());
}

// A data object whose window holds bytes, with `before` and `after` outside it.
inline ComPtr<IKVBDataObject> ObjectOver(std::string_view bytes, std::string_view before = {},
                                         std::string_view after = {}) {
    const std::string all = std::string(before) + std::string(bytes) + std::string(after);
    ComPtr<IKVBDataObject> object;
    EXPECT_EQ(KVBCreateByteDataObject(static_cast<LONG>(all.size()), VT_UI1, object.ReleaseAndGetAddressOf()),
              S_OK);
    KVBDataObjectBytes view;
    EXPECT_EQ(KVBLockDataObjectBytes(object.Get(), view), S_OK);
    if (!all.empty())
        std::memcpy(view.bytes, all.data(), all.size());
    KVBUnlockDataObjectBytes(view);
    object->put_Position(static_cast<LONG>(before.size()));
    object->put_Length(static_cast<LONG>(bytes.size()));
    return object;
}

// The window's bytes as a view reads them; "<none>" for no object.
inline std::string WindowOf(IKVBDataObject* object) {
    if (!object)
        return "<none>";
    KVBDataObjectBytes view;
    EXPECT_EQ(KVBLockDataObjectBytes(object, view), S_OK);
    return std::string(reinterpret_cast<const char*>(view.bytes), static_cast<std::size_t>(view.size));
}

inline Pairs Contents(const CKVBMessageParameters& list) {
    Pairs pairs;
    for (const auto& pair : list.Pairs())
        pairs.emplace_back(pair.name, pair.value);
    return pairs;
}

inline Pairs HeaderPairs(IKVBMessagePart* part) {
    ComPtr<IKVBMessageParameters> headers;
    EXPECT_EQ(part->get_Headers(headers.ReleaseAndGetAddressOf()), S_OK);
    return Contents(*CKVBMessageParameters::Implementation(headers.Get()));
}

// A header list holding the pairs in their order.
inline ComPtr<CKVBMessageParameters> NewBlock(const Pairs& pairs) {
    ComPtr<CKVBMessageParameters> block = New<CKVBMessageParameters>();
    for (const auto& [name, value] : pairs)
        block->KVBSetParamByName(name, value);
    return block;
}

// The attachments' file names in list order, "<none>" for a name left null.
inline std::vector<std::string> Names(IKVBMessageAttachments* list) {
    LONG count = 0;
    EXPECT_EQ(list->get_Count(&count), S_OK);
    std::vector<std::string> names;
    for (LONG index = 0; index < count; ++index) {
        BSTR name = nullptr;
        EXPECT_EQ(list->get_Filename(index, &name), S_OK);
        names.push_back(Taken(name).value_or("<none>"));
    }
    return names;
}

} // namespace vlm::test
