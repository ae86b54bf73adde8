#include "vortane/CodecOutput.h"

#include "vortane/DataObjectBytes.h"

ComPtr<IKVBDataObject> KVBProduceDataObject(int64_t capacity, KVBCodec codec, std::string_view source) {
    if (capacity < 0 || capacity >= INT32_MAX)
        return nullptr;
    ComPtr<IKVBDataObject> object;
    if (FAILED(KVBCreateByteDataObject(static_cast<LONG>(capacity), VT_UI1, object.ReleaseAndGetAddressOf())))
        return nullptr;
    KVBDataObjectBytes target;
    if (FAILED(KVBLockDataObjectBytes(object.Get(), target)))
        return nullptr;
    std::size_t count = 0;
    const int result =
        codec(source, std::span(reinterpret_cast<char*>(target.bytes), static_cast<std::size_t>(target.size)),
              count);
    KVBUnlockDataObjectBytes(target);
    if (result != 0)
        return nullptr;
    object->put_Length(static_cast<LONG>(count));
    return object;
}
