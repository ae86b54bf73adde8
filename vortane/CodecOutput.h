// Data objects filled by a byte codec, as the decoder and the attachment builder make them: the
// codec writes straight into the new object's array, one element longer than its capacity.
#pragma once

#include "framework/interfaces/DataObjectInterface.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// How many bytes a data object for an encoded body gets beyond the encoded text: quoted-printable text
// is KVBQuotedPrintableLength long; base64 text has 4 characters a group of 3 bytes and a CR LF every
// 19 groups (one 76-character line), which floor(g / 9) more than covers for g groups. The slack is room
// for the encoder's last line end and closing zero byte with a margin, so a body never fails for a
// byte miscounted; an attachment's base64 body keeps the one byte more it has always had.
inline constexpr int64_t kKVBQuotedPrintableBodySlack = 64;
inline constexpr int64_t kKVBBase64BodySlack = 66;
inline constexpr int64_t kKVBBase64AttachmentBodySlack = kKVBBase64BodySlack + 1;

using KVBCodec = int (*)(std::string_view source, std::span<char> destination, std::size_t& count);

// A new data object of capacity bytes filled by codec from source, its Length the count produced;
// null when the capacity does not fit a data object's 32-bit Length, the object cannot be made or
// the codec reports a failure.
ComPtr<IKVBDataObject> KVBProduceDataObject(int64_t capacity, KVBCodec codec, std::string_view source);
