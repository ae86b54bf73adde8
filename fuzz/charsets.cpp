// Header values and bodies in any charset: encoded words decoded under every kind of declared and
// default charset, encoded words written and read back, and bodies converted between code pages.
#include "vortane/DataObjectBytes.h"
#include "vortane/HeaderCharset.h"
#include "vortane/MessageCharset.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr LONG kCodePages[] = {0,     -1,    932,   1251,  1252,  20866, 28591, 28592, 28595,
                               28605, 50220, 50932, 65000, 65001, 1200,  52936, 99999};
constexpr const char* kContentTypes[] = {"",
                                         "text/plain",
                                         "text/plain; charset=shift_jis",
                                         "text/plain; charset=utf-7",
                                         "text/plain; charset=x-unknown",
                                         "text/plain; charset=\"koi8-r\""};

void Require(bool condition) {
    if (!condition)
        std::abort();
}

template <class T> T Pick(const T* values, std::size_t count, uint8_t selector) {
    return values[selector % count];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const LONG codePage = Pick(kCodePages, std::size(kCodePages), data[0]);
    const LONG target = Pick(kCodePages, std::size(kCodePages), data[1]);
    const char* contentType = Pick(kContentTypes, std::size(kContentTypes), data[2]);
    std::string_view input(reinterpret_cast<const char*>(data) + 3, size - 3);

    ComPtr<CKVBMessageParameters> block;
    Require(vlm::CreateObject(block) == S_OK);
    if (*contentType)
        block->KVBSetParamByName("Content-Type", contentType);

    ComPtr<CKVBHeaderCharset> header;
    Require(vlm::CreateObject(header) == S_OK);
    header->put_Parameters(block.Get());
    header->put_DefaultEncoding(codePage);
    header->KVBDecodeEncodedWords(input);
    for (LONG textEncoding : {1, 2}) {
        header->put_DefaultTextEncoding(textEncoding);
        const std::string* encoded = header->KVBEncodeEncodedWords(input);
        if (!encoded)
            continue;
        const std::string word = *encoded;
        const std::string* decoded = header->KVBDecodeEncodedWords(word);
        Require(decoded && *decoded == input);
    }

    ComPtr<IKVBDataObject> body;
    Require(KVBCreateByteDataObject(static_cast<LONG>(input.size()), VT_UI1, body.ReleaseAndGetAddressOf()) ==
            S_OK);
    KVBDataObjectBytes view;
    Require(KVBLockDataObjectBytes(body.Get(), view) == S_OK);
    if (!input.empty())
        std::memcpy(view.bytes, input.data(), input.size());
    KVBUnlockDataObjectBytes(view);

    ComPtr<CKVBMessageCharset> charset;
    Require(vlm::CreateObject(charset) == S_OK);
    charset->put_Parameters(block.Get());
    charset->put_DefaultEncoding(codePage);
    ComPtr<IKVBDataObject> converted;
    Require(charset->ParseObject(body.Get(), converted.ReleaseAndGetAddressOf()) == S_OK && converted);
    Require(charset->AssembleObject(body.Get(), converted.ReleaseAndGetAddressOf()) == S_OK && converted);
    charset->KVBConvertCodePage(codePage, body.Get(), target, converted.ReleaseAndGetAddressOf());
    Require(converted != nullptr);
    return 0;
}
