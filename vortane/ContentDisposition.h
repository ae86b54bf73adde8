// CKVBMessageContentDisposition: Content-Disposition values read and written.
//
// Reading: blanks are skipped; a token there is the disposition type (none when another byte comes
// first); the parameters of FieldSyntax.h follow. Reading stops at a zero byte and at the first byte
// that does not fit; what was read until then stays.
// Writing: the type, then each parameter on a folded line of its own, values quoted and escaped.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "vortane/ContentDispositionInterface.h"
#include "vortane/MessageParameters.h"

#include <string>
#include <string_view>

class CKVBMessageContentDisposition final
    : public vlm::ComClass<CKVBMessageContentDisposition, vlm::DispatchImpl<IKVBMessageContentDisposition>> {
public:
    HRESULT FinalConstruct();

    void ParseField(std::string_view text);
    std::string AssembleField() const;
    const std::string& TypeText() const { return type_; }
    CKVBMessageParameters& Parameters() const { return *parameters_; }

    HRESULT Parse(BSTR text) override;
    HRESULT Assemble(BSTR* text) override;
    HRESULT get_Type(BSTR* type) override;
    HRESULT put_Type(BSTR type) override;
    HRESULT get_Filename(BSTR* filename) override;
    HRESULT put_Filename(BSTR filename) override;
    HRESULT get_Parameters(IKVBMessageParameters** parameters) override;

private:
    ComPtr<CKVBMessageParameters> parameters_;
    std::string type_;
};
