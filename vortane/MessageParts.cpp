#include "vortane/MessageParts.h"

#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"
#include "vortane/AnsiBstr.h"
#include "vortane/ContentType.h"
#include "vortane/DataObjectBytes.h"
#include "vortane/MessageCharset.h"
#include "vortane/MessageParameters.h"
#include "vortane/MessagePart.h"
#include "vortane/MultipartSplit.h"
#include "vortane/TransferEncoding.h"

#include <cstring>
#include <utility>

namespace {

constexpr vlm::ErrorSource kMessagePartsSource(u"Vortane.KVBMessageParts", IKVBMessageParts::iid);

vlm::Bstr BstrOf(std::string_view text) {
    return KVBBstrText(text);
}

std::optional<std::string> FieldOf(IKVBMessageParameters* list, std::string_view name) {
    BSTR value = nullptr;
    vlm::ThrowIfFailed(list->get_ParamByName(BstrOf(name).Get(), &value));
    vlm::Bstr owned = vlm::Bstr::Attach(value);
    if (!value)
        return std::nullopt;
    return vlm::AnsiOfBstr(value);
}

void SetField(IKVBMessageParameters* list, std::string_view name, std::string_view value) {
    vlm::ThrowIfFailed(list->ReplaceParamByName(BstrOf(name).Get(), BstrOf(value).Get()));
}

void RemoveField(IKVBMessageParameters* list, std::string_view name) {
    vlm::ThrowIfFailed(list->RemoveByName(BstrOf(name).Get()));
}

ComPtr<IKVBMessageParameters> HeadersOf(IKVBMessagePart* part) {
    ComPtr<IKVBMessageParameters> headers;
    vlm::ThrowIfFailed(part->get_Headers(headers.ReleaseAndGetAddressOf()));
    if (!headers)
        throw vlm::ComError(E_UNEXPECTED);
    return headers;
}

ComPtr<CKVBMessageContentType> NewContentType() {
    ComPtr<CKVBMessageContentType> contentType;
    vlm::ThrowIfFailed(vlm::CreateObject(contentType));
    return contentType;
}

LONG NumberOf(HRESULT (CKVBMessageContentType::*get)(LONG*), CKVBMessageContentType& contentType) {
    LONG number = -1;
    vlm::ThrowIfFailed((contentType.*get)(&number));
    return number;
}

void AppendWindow(std::string& out, IKVBDataObject* object) {
    KVBDataObjectBytes view;
    vlm::ThrowIfFailed(KVBLockDataObjectBytes(object, view));
    out.append(reinterpret_cast<const char*>(view.bytes), static_cast<std::size_t>(view.size));
}

ComPtr<IKVBDataObject> ObjectOf(const std::string& bytes) {
    ComPtr<IKVBDataObject> result;
    vlm::ThrowIfFailed(
        KVBCreateByteDataObject(static_cast<LONG>(bytes.size()), VT_UI1, result.ReleaseAndGetAddressOf()));
    KVBDataObjectBytes view;
    vlm::ThrowIfFailed(KVBLockDataObjectBytes(result.Get(), view));
    if (!bytes.empty())
        std::memcpy(view.bytes, bytes.data(), bytes.size());
    return result;
}

} // namespace

void KVBTextPartEncoding(IKVBMessagePart* part) {
    const ComPtr<IKVBMessageParameters> headers = HeadersOf(part);
    const ComPtr<CKVBMessageContentType> contentType = NewContentType();
    bool changed = false;
    if (const std::optional<std::string> value = FieldOf(headers.Get(), "Content-Type"))
        contentType->ParseField(*value);
    if (contentType->TypeText().empty()) {
        vlm::ThrowIfFailed(contentType->put_Type(kKVBTypeText));
        vlm::ThrowIfFailed(contentType->put_SubType(kKVBSubTypePlain));
        changed = true;
    }
    if (!contentType->Parameters().KVBFindParamValue("charset")) {
        LONG codePage = 0;
        vlm::ThrowIfFailed(part->get_DefaultEncoding(&codePage));
        ComPtr<CKVBMessageCharset> charset;
        vlm::ThrowIfFailed(vlm::CreateObject(charset));
        std::string name;
        charset->KVBBodyTargetCodePage(codePage, name);
        // A code page without a name gets no label rather than an empty one.
        if (!name.empty()) {
            contentType->Parameters().KVBSetParamByName("charset", name);
            changed = true;
        }
    }
    if (changed)
        SetField(headers.Get(), "Content-Type", contentType->AssembleField());
    if (!FieldOf(headers.Get(), "Content-Transfer-Encoding")) {
        LONG encoding = 0;
        vlm::ThrowIfFailed(part->get_DefaultTextEncoding(&encoding));
        const char* name = KVBTransferEncodingName(encoding);
        SetField(headers.Get(), "Content-Transfer-Encoding", name ? name : "");
    }
}

HRESULT CKVBMessageParts::get_Part(LONG index, IKVBMessagePart** part) {
    if (!part)
        return E_POINTER;
    *part = nullptr;
    if (index < 0)
        return E_INVALIDARG;
    if (static_cast<std::size_t>(index) < parts_.size())
        *part = ComPtr<IKVBMessagePart>(parts_[static_cast<std::size_t>(index)]).Detach();
    return S_OK;
}

HRESULT CKVBMessageParts::put_Part(LONG index, IKVBMessagePart* part) {
    if (!part)
        return E_POINTER;
    return vlm::InterfaceCall(kMessagePartsSource, [&] {
        if (index >= 0 && static_cast<std::size_t>(index) < parts_.size())
            parts_[static_cast<std::size_t>(index)] = part;
        else
            parts_.emplace_back(part);
        return S_OK;
    });
}

HRESULT CKVBMessageParts::get_PartsCount(LONG* count) {
    if (!count)
        return E_POINTER;
    *count = static_cast<LONG>(parts_.size());
    return S_OK;
}

HRESULT CKVBMessageParts::RemovePart(LONG index) {
    if (index < 0)
        return E_INVALIDARG;
    if (static_cast<std::size_t>(index) < parts_.size())
        parts_.erase(parts_.begin() + index);
    return S_OK;
}

HRESULT CKVBMessageParts::RemoveAll() {
    parts_.clear();
    return S_OK;
}

HRESULT CKVBMessageParts::Parse(BSTR text) {
    ComPtr<IKVBDataObject> data;
    HRESULT hr = KVBCreateDataObjectFromText(text, VT_UI1, data.ReleaseAndGetAddressOf());
    return FAILED(hr) ? hr : ParseObject(data.Get());
}

std::optional<std::string> CKVBMessageParts::Boundary() const {
    if (!parameters_)
        return std::nullopt;
    const std::optional<std::string> value = FieldOf(parameters_.Get(), "Content-Type");
    if (!value)
        return std::nullopt;
    const ComPtr<CKVBMessageContentType> contentType = NewContentType();
    contentType->ParseField(*value);
    return contentType->BoundaryValue();
}

HRESULT CKVBMessageParts::ParseObject(IKVBDataObject* data) {
    if (!data)
        return S_OK;
    return vlm::InterfaceCall(kMessagePartsSource, [&] {
        KVBDataObjectBytes view;
        HRESULT hr = KVBLockDataObjectBytes(data, view);
        if (FAILED(hr))
            return hr;
        const LONG offset = static_cast<LONG>(view.bytes - view.array);
        auto share = [&](std::size_t start, std::size_t length) {
            ComPtr<IKVBDataObject> window;
            vlm::ThrowIfFailed(KVBShareDataObject(view, window.ReleaseAndGetAddressOf()));
            window->put_Position(offset + static_cast<LONG>(start));
            window->put_Length(static_cast<LONG>(length));
            return window;
        };
        const vlm::DelimiterSearch delimiter("--" + Boundary().value_or(std::string()));
        if (delimiter.Delimiter().size() == 2) {
            ComPtr<CKVBMessagePart> part;
            vlm::ThrowIfFailed(vlm::CreateObject(part));
            part->put_Body(share(0, static_cast<std::size_t>(view.size)).Get());
            parts_.emplace_back(part.Get());
            return S_OK;
        }
        const std::string_view window(reinterpret_cast<const char*>(view.bytes),
                                      static_cast<std::size_t>(view.size));
        std::size_t from = 0;
        while (const std::optional<vlm::PartRange> range = vlm::SplitMultipartBody(window, from, delimiter)) {
            ComPtr<CKVBMessagePart> part;
            vlm::ThrowIfFailed(vlm::CreateObject(part));
            vlm::ThrowIfFailed(part->ParseObject(share(range->start, range->end - range->start).Get()));
            parts_.emplace_back(part.Get());
            from = range->end;
        }
        return S_OK;
    });
}

void CKVBMessageParts::MoveContentFieldsUp(IKVBMessagePart* part) {
    const ComPtr<IKVBMessageParameters> headers = HeadersOf(part);
    LONG encoding = 0;
    vlm::ThrowIfFailed(part->get_DefaultTextEncoding(&encoding));
    if (encoding >= 0 && encoding <= 2)
        SetField(parameters_.Get(), "Content-Transfer-Encoding", KVBTransferEncodingName(encoding));
    RemoveField(headers.Get(), "Content-Transfer-Encoding");
    if (const std::optional<std::string> type = FieldOf(headers.Get(), "Content-Type")) {
        SetField(parameters_.Get(), "Content-Type", *type);
        RemoveField(headers.Get(), "Content-Type");
    }
}

std::string CKVBMessageParts::AssembledBytes() {
    if (!parameters_)
        throw vlm::ComError(E_UNEXPECTED);
    std::optional<std::string> boundary;
    if (!parts_.empty()) {
        boundary = Boundary();
        if (!boundary && parts_.size() == 1 && FieldOf(parameters_.Get(), "Content-Type"))
            MoveContentFieldsUp(parts_.front().Get());
    }
    std::vector<ComPtr<IKVBDataObject>> pieces;
    for (const ComPtr<IKVBMessagePart>& part : parts_) {
        ComPtr<IKVBDataObject> piece;
        vlm::ThrowIfFailed(part->AssembleObject(piece.ReleaseAndGetAddressOf()));
        if (!piece)
            throw vlm::ComError(E_UNEXPECTED);
        pieces.push_back(piece);
    }
    BSTR headerText = nullptr;
    vlm::ThrowIfFailed(parameters_->Assemble(&headerText));
    std::string out = vlm::AnsiOfBstr(vlm::Bstr::Attach(headerText).Get());

    if (pieces.size() == 1 && !boundary) {
        AppendWindow(out, pieces.front().Get());
        return out;
    }
    out += "\r\n";
    if (pieces.empty())
        return out;
    const std::string delimiter = "--" + boundary.value_or(std::string());
    out += delimiter;
    out += "\r\n";
    for (std::size_t at = 0; at < pieces.size(); ++at) {
        AppendWindow(out, pieces[at].Get());
        out += "\r\n";
        out += delimiter;
        if (at + 1 == pieces.size())
            out += "--";
        out += "\r\n";
    }
    return out;
}

HRESULT CKVBMessageParts::Assemble(BSTR* text) {
    if (!text)
        return E_POINTER;
    *text = nullptr;
    return vlm::InterfaceCall(kMessagePartsSource, [&] {
        vlm::StoreAnsiAsBstr(AssembledBytes(), text);
        return S_OK;
    });
}

HRESULT CKVBMessageParts::AssembleObject(IKVBDataObject** data) {
    return vlm::InterfaceCall(kMessagePartsSource, [&] {
        ComPtr<IKVBDataObject> result = ObjectOf(AssembledBytes());
        if (data)
            *data = result.Detach();
        return S_OK;
    });
}

HRESULT CKVBMessageParts::get_Parameters(IKVBMessageParameters** parameters) {
    if (!parameters)
        return E_POINTER;
    *parameters = nullptr;
    if (!parameters_) {
        ComPtr<CKVBMessageParameters> created;
        HRESULT hr = vlm::CreateObject(created);
        if (FAILED(hr))
            return hr;
        parameters_ = created.Get();
    }
    *parameters = ComPtr<IKVBMessageParameters>(parameters_).Detach();
    return S_OK;
}

HRESULT CKVBMessageParts::put_Parameters(IKVBMessageParameters* parameters) {
    parameters_ = parameters;
    return S_OK;
}

void CKVBMessageParts::RebuildContentHeaders(LONG type, LONG subtype) {
    IKVBMessageParameters* list = parameters_.Get();
    if (FieldOf(list, "Received"))
        SetField(list, "MIME-Version", "1.0");
    static constexpr std::string_view kMoved[] = {"Content-Type", "Content-Transfer-Encoding",
                                                  "Content-Disposition"};
    std::optional<std::string> noted[std::size(kMoved)];
    for (std::size_t at = 0; at < std::size(kMoved); ++at)
        noted[at] = FieldOf(list, kMoved[at]);

    const ComPtr<CKVBMessageContentType> contentType = NewContentType();
    vlm::ThrowIfFailed(contentType->put_Type(type));
    vlm::ThrowIfFailed(contentType->put_SubType(subtype));
    vlm::ThrowIfFailed(contentType->CreateBoundary(0, nullptr));
    SetField(list, "Content-Type", contentType->AssembleField());

    if (parts_.empty())
        return;
    IKVBMessagePart* first = parts_.front().Get();
    const ComPtr<IKVBMessageParameters> headers = HeadersOf(first);
    for (std::size_t at = 0; at < std::size(kMoved); ++at)
        if (noted[at])
            SetField(headers.Get(), kMoved[at], *noted[at]);
    KVBTextPartEncoding(first);
}

void CKVBMessageParts::WrapIntoMixed(const std::string& contentType) {
    ComPtr<CKVBMessageParts> inner;
    vlm::ThrowIfFailed(vlm::CreateObject(inner));
    ComPtr<CKVBMessagePart> wrapper;
    vlm::ThrowIfFailed(vlm::CreateObject(wrapper));
    wrapper->HeaderList().KVBSetParamByName("Content-Type", contentType);
    inner->parameters_ = &wrapper->HeaderList();
    inner->parts_ = std::move(parts_);
    parts_.clear();
    ComPtr<IKVBDataObject> assembled = ObjectOf(inner->AssembledBytes());
    vlm::ThrowIfFailed(wrapper->ParseObject(assembled.Get()));

    const ComPtr<CKVBMessageContentType> mixed = NewContentType();
    vlm::ThrowIfFailed(mixed->put_Type(kKVBTypeMultipart));
    vlm::ThrowIfFailed(mixed->put_SubType(kKVBSubTypeMixed));
    vlm::ThrowIfFailed(mixed->CreateBoundary(0, nullptr));
    SetField(parameters_.Get(), "Content-Type", mixed->AssembleField());
    parts_.emplace_back(wrapper.Get());
}

HRESULT CKVBMessageParts::ChangeContentType(LONG type, LONG subtype) {
    if (!parameters_)
        return E_UNEXPECTED;
    return vlm::InterfaceCall(kMessagePartsSource, [&] {
        const std::optional<std::string> current = FieldOf(parameters_.Get(), "Content-Type");
        if (!current) {
            RebuildContentHeaders(type, subtype);
            return S_OK;
        }
        if (type != kKVBTypeMultipart)
            return S_OK;
        const ComPtr<CKVBMessageContentType> contentType = NewContentType();
        contentType->ParseField(*current);
        const bool multipart = NumberOf(&CKVBMessageContentType::get_Type, *contentType) == kKVBTypeMultipart;
        const LONG currentSubtype = NumberOf(&CKVBMessageContentType::get_SubType, *contentType);
        if (subtype == kKVBSubTypeMixed) {
            if (!multipart)
                RebuildContentHeaders(kKVBTypeMultipart, kKVBSubTypeMixed);
            else if (currentSubtype != kKVBSubTypeMixed)
                WrapIntoMixed(*current);
        } else if (subtype == kKVBSubTypeAlternative && !multipart) {
            RebuildContentHeaders(kKVBTypeMultipart, kKVBSubTypeAlternative);
        }
        return S_OK;
    });
}

HRESULT CKVBMessageParts::ChangeContentTypeStr(BSTR text) {
    LONG type = 0, subtype = 0;
    HRESULT hr = vlm::InterfaceCall(kMessagePartsSource, [&] {
        const ComPtr<CKVBMessageContentType> contentType = NewContentType();
        contentType->ParseField(vlm::AnsiOfBstr(text));
        type = NumberOf(&CKVBMessageContentType::get_Type, *contentType);
        subtype = NumberOf(&CKVBMessageContentType::get_SubType, *contentType);
        return S_OK;
    });
    return FAILED(hr) ? hr : ChangeContentType(type, subtype);
}

HRESULT CKVBMessageParts::GetField(std::string_view name, BSTR* value) {
    if (!value)
        return E_POINTER;
    *value = nullptr;
    if (!parameters_)
        return S_OK;
    return vlm::InterfaceCall(kMessagePartsSource, [&] {
        if (const std::optional<std::string> found = FieldOf(parameters_.Get(), name))
            vlm::StoreAnsiAsBstr(*found, value);
        return S_OK;
    });
}

HRESULT CKVBMessageParts::PutField(std::string_view name, BSTR value) {
    if (!parameters_)
        return S_OK;
    return vlm::InterfaceCall(kMessagePartsSource, [&] {
        SetField(parameters_.Get(), name, vlm::AnsiOfBstr(value));
        return S_OK;
    });
}

HRESULT CKVBMessageParts::get_ContentType(BSTR* value) {
    return GetField("content-type", value);
}

HRESULT CKVBMessageParts::put_ContentType(BSTR value) {
    return PutField("content-type", value);
}

HRESULT CKVBMessageParts::get_ContentDisposition(BSTR* value) {
    return GetField("content-disposition", value);
}

HRESULT CKVBMessageParts::put_ContentDisposition(BSTR value) {
    return PutField("content-disposition", value);
}

HRESULT CKVBMessageParts::get_ContentTransferEncoding(BSTR* value) {
    return GetField("content-transfer-encoding", value);
}

HRESULT CKVBMessageParts::put_ContentTransferEncoding(BSTR value) {
    return PutField("content-transfer-encoding", value);
}
