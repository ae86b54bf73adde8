#include "vortane/HeaderCharset.h"

#include "platform/win32/CodePage.h"
#include "vortane/AnsiBstr.h"
#include "vortane/MessageParameters.h"

#include <limits>
#include <new>

namespace {

constexpr vlm::ErrorSource kSource(u"Vortane.KVBHeaderCharset", IKVBHeaderCharset::iid);
// A field value up to this long is decoded once and held whole beside its result; a longer one is
// decoded twice, counted and then written, so its decoding is never held whole.
constexpr std::size_t kDecodedOnceBytes = 4096;

} // namespace

LONG CKVBHeaderCharset::KVBHeaderCharsetCodePage(LONG target) {
    if (wordCharset_ > 0)
        return wordCharset_;
    if (!contentCharset_ && parameters_)
        contentCharset_ = DeclaredCodePage();
    if (contentCharset_ > 0 && KVBIsConvertible(*contentCharset_, target))
        return *contentCharset_;
    if (defaultEncoding_ > 0 && KVBIsConvertible(defaultEncoding_, target))
        return defaultEncoding_;
    const LONG ansi = static_cast<LONG>(GetACP());
    return KVBIsConvertible(ansi, target) ? ansi : -1;
}

void CKVBHeaderCharset::KVBStampContentTypeCharset(std::string_view name) {
    const std::optional<std::string> type = ParamValue("Content-Type");
    if (!type && !ParamValue("MIME-Version"))
        return;
    contentType_->ParseField(type.value_or(std::string()));
    contentType_->Parameters().KVBSetParamByName("charset", name);
    if (!type || type->empty()) {
        contentType_->put_Type(kKVBTypeText);
        contentType_->put_SubType(kKVBSubTypePlain);
    }
    ReplaceParam("Content-Type", contentType_->AssembleField());
}

HRESULT CKVBHeaderCharset::put_Parameters(IKVBMessageParameters* parameters) {
    HoldParameters(parameters);
    return S_OK;
}

HRESULT CKVBHeaderCharset::Parse(BSTR newVal, BSTR* decoded) {
    return vlm::InterfaceCall(kSource, [&] {
        std::string text = vlm::AnsiOfBstr(newVal);
        const std::string* result = KVBDecodeEncodedWords(text);
        // A long field is held as few times as can be: its bytes go before the result's BSTR is made,
        // and the decoded bytes once it is.
        std::string().swap(text);
        if (result && decoded)
            vlm::StoreAnsiAsBstr(*result, decoded);
        std::string().swap(output_);
        return S_OK;
    });
}

HRESULT CKVBHeaderCharset::DecodeField(BSTR name, BSTR* text) {
    if (!text)
        return E_POINTER;
    *text = nullptr;
    return vlm::InterfaceCall(kSource, [&] {
        const std::string field = vlm::AnsiOfBstr(name);
        // Decoding only reads the block, so the value found stays in place while it runs.
        if (const CKVBMessageParameters* block = CKVBMessageParameters::Implementation(parameters_.Get())) {
            if (const vlm::HeaderValue* value = block->KVBFindParamValue(field))
                StoreDecodedField(*value, text);
        } else if (const std::optional<std::string> value = ParamValue(field)) {
            StoreDecodedField(*value, text);
        }
        return S_OK;
    });
}

// Decoding an unchanged value gives the value itself, so the drain always answers the text.
void CKVBHeaderCharset::StoreDecodedField(std::string_view value, BSTR* text) {
    // The declared charset is read afresh for each field, and once for both passes of a long one.
    contentCharset_.reset();
    if (value.size() <= kDecodedOnceBytes) {
        struct Release {
            std::string& output;
            ~Release() { std::string().swap(output); }
        } release{output_};
        const std::string* decoded = DecodeWords(value);
        vlm::StoreAnsiAsBstr(decoded ? std::string_view(*decoded) : value, text);
        return;
    }
    Utf16Drain counted;
    DecodeInto(value, counted);
    vlm::Bstr result = vlm::Bstr::Attach(counted.length <= std::numeric_limits<UINT>::max()
                                             ? SysAllocStringLen(nullptr, static_cast<UINT>(counted.length))
                                             : nullptr);
    if (!result.Get())
        throw std::bad_alloc();
    Utf16Drain written{reinterpret_cast<char16_t*>(result.Get())};
    DecodeInto(value, written);
    *text = result.Detach();
}

void CKVBHeaderCharset::DecodeInto(std::string_view value, Utf16Drain& drain) {
    drain_ = &drain;
    struct Release {
        CKVBHeaderCharset& owner;
        ~Release() {
            owner.drain_ = nullptr;
            std::string().swap(owner.output_);
        }
    } release{*this};
    DecodeWords(value);
    DrainOutput(true);
}

void CKVBHeaderCharset::DrainOutput(bool whole) {
    if (!drain_)
        return;
    std::size_t end = output_.size();
    // A sequence is a lead byte and at most three continuation bytes (10xxxxxx): none crosses a byte
    // that is no continuation byte, and none reaches the end from four or more bytes before it.
    for (std::size_t back = 1; !whole && back <= 4 && back <= output_.size(); ++back) {
        if ((static_cast<unsigned char>(output_[output_.size() - back]) & 0xC0) != 0x80) {
            end = output_.size() - back;
            break;
        }
    }
    const std::string_view ready(output_.data(), end);
    if (drain_->out)
        vlm::Utf8ToUtf16Preserving(ready, drain_->out + drain_->length);
    drain_->length += vlm::Utf16LengthPreserving(ready);
    output_.erase(0, end);
}

HRESULT CKVBHeaderCharset::get_DefaultEncoding(LONG* codePage) {
    if (!codePage)
        return E_POINTER;
    *codePage = defaultEncoding_;
    return S_OK;
}

HRESULT CKVBHeaderCharset::put_DefaultEncoding(LONG codePage) {
    defaultEncoding_ = codePage;
    return S_OK;
}

HRESULT CKVBHeaderCharset::Assemble(BSTR newVal, BSTR* encoded) {
    return vlm::InterfaceCall(kSource, [&] {
        if (const std::string* text = KVBEncodeEncodedWords(vlm::AnsiOfBstr(newVal)); text && encoded)
            vlm::StoreAnsiAsBstr(*text, encoded);
        return S_OK;
    });
}

HRESULT CKVBHeaderCharset::get_DefaultTextEncoding(LONG* encoding) {
    if (!encoding)
        return E_POINTER;
    *encoding = defaultTextEncoding_;
    return S_OK;
}

HRESULT CKVBHeaderCharset::put_DefaultTextEncoding(LONG encoding) {
    defaultTextEncoding_ = encoding;
    return S_OK;
}
