// Data objects filled by a byte codec, as the decoder and the attachment builder make them: the
// codec writes straight into the new object's array, one element longer than its capacity.
#pragma once

#include "framework/interfaces/DataObjectInterface.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

using KVBCodec = int (*)(std::string_view source, std::span<char> destination, std::size_t& count);

// A new data object of capacity bytes filled by codec from source, its Length the count produced;
// null when the capacity does not fit a data object's 32-bit Length, the object cannot be made or
// the codec reports a failure.
ComPtr<IKVBDataObject> KVBProduceDataObject(int64_t capacity, KVBCodec codec, std::string_view source);
