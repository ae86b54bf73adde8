// CKVBMessageContentType: Content-Type values read and written.
//
// Reading (RFC 2045 syntax, leniently): blanks are skipped before the type, the subtype and each
// parameter; the type and subtype are tokens (a "." is a token byte, so "vnd.ms-excel" stays whole).
// Anything but "/" after the type ends the reading: "text;charset=x" gives the type "text" and
// neither subtype nor parameters. Parameters follow FieldSyntax.h. Reading stops at a zero byte and
// at the first byte that does not fit; what was read until then stays.
//
// Writing: the type, "/" and the subtype when there is one, then each parameter on a folded line
// of its own (";" CR LF TAB name="value"), values quoted and escaped.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "vortane/ContentTypeInterface.h"
#include "vortane/MessageParameters.h"

#include <optional>
#include <string>
#include <string_view>

class CKVBMessageContentType final
    : public vlm::ComClass<CKVBMessageContentType, vlm::DispatchImpl<IKVBMessageContentType>> {
public:
    HRESULT FinalConstruct();

    void ParseField(std::string_view text);
    std::string AssembleField() const;
    const std::string& TypeText() const { return type_; }
    const std::string& SubTypeText() const { return subtype_; }
    CKVBMessageParameters& Parameters() const { return *parameters_; }
    // The parameter "boundary", plain or else in an extended form of RFC 2231 (ExtendedParameter.h,
    // its bytes unconverted), as both Boundary get and the multipart split read it.
    std::optional<std::string> BoundaryValue() const;

    HRESULT get_TypeStr(BSTR* type) override;
    HRESULT put_TypeStr(BSTR type) override;
    HRESULT get_SubTypeStr(BSTR* subtype) override;
    HRESULT put_SubTypeStr(BSTR subtype) override;
    HRESULT get_Parameters(IKVBMessageParameters** parameters) override;
    HRESULT Parse(BSTR text) override;
    HRESULT Assemble(BSTR* text) override;
    HRESULT get_Boundary(BSTR* boundary) override;
    HRESULT put_Boundary(BSTR boundary) override;
    HRESULT CreateBoundary(LONG level, BSTR* boundary) override;
    HRESULT get_Type(LONG* code) override;
    HRESULT put_Type(LONG code) override;
    HRESULT get_SubType(LONG* code) override;
    HRESULT put_SubType(LONG code) override;

private:
    ComPtr<CKVBMessageParameters> parameters_;
    std::string type_;
    std::string subtype_;
};
