#include "vortane/ContentDisposition.h"

#include "vortane/AnsiBstr.h"
#include "vortane/FieldSyntax.h"

namespace {

constexpr vlm::ErrorSource kSource(u"Vortane.KVBMessageContentDisposition",
                                   IKVBMessageContentDisposition::iid);

} // namespace

HRESULT CKVBMessageContentDisposition::FinalConstruct() {
    return vlm::CreateObject(parameters_);
}

void CKVBMessageContentDisposition::ParseField(std::string_view text) {
    type_.clear();
    parameters_->Clear();
    vlm::FieldScanner scanner(text);
    scanner.SkipBlanks();
    type_ = scanner.Take(vlm::IsTokenByte);
    vlm::ReadFieldParameters(scanner, *parameters_);
}

std::string CKVBMessageContentDisposition::AssembleField() const {
    std::string field;
    vlm::AppendUnbroken(field, type_);
    vlm::AppendFieldParameters(field, *parameters_);
    return field;
}

HRESULT CKVBMessageContentDisposition::Parse(BSTR text) {
    return vlm::InterfaceCall(kSource, [&] {
        ParseField(vlm::AnsiOfBstr(text));
        return S_OK;
    });
}

HRESULT CKVBMessageContentDisposition::Assemble(BSTR* text) {
    if (!text)
        return E_POINTER;
    *text = nullptr;
    return vlm::InterfaceCall(kSource, [&] {
        vlm::StoreAnsiAsBstr(AssembleField(), text);
        return S_OK;
    });
}

HRESULT CKVBMessageContentDisposition::get_Type(BSTR* type) {
    if (!type)
        return E_POINTER;
    *type = nullptr;
    return vlm::InterfaceCall(kSource, [&] {
        vlm::StoreAnsiAsBstr(type_, type);
        return S_OK;
    });
}

HRESULT CKVBMessageContentDisposition::put_Type(BSTR type) {
    return vlm::InterfaceCall(kSource, [&] {
        type_ = vlm::AnsiOfBstr(type);
        return S_OK;
    });
}

HRESULT CKVBMessageContentDisposition::get_Filename(BSTR* filename) {
    if (!filename)
        return E_POINTER;
    *filename = nullptr;
    return vlm::InterfaceCall(kSource, [&] {
        if (const vlm::HeaderValue* value = parameters_->KVBFindParamValue("filename"))
            vlm::StoreAnsiAsBstr(*value, filename);
        return S_OK;
    });
}

HRESULT CKVBMessageContentDisposition::put_Filename(BSTR filename) {
    return vlm::InterfaceCall(kSource, [&] {
        parameters_->KVBSetParamByName("filename", vlm::AnsiOfBstr(filename));
        return S_OK;
    });
}

HRESULT CKVBMessageContentDisposition::get_Parameters(IKVBMessageParameters** parameters) {
    if (!parameters)
        return E_POINTER;
    *parameters = parameters_.Get();
    (*parameters)->AddRef();
    return S_OK;
}
