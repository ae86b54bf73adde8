// CKVBFormParser (coclass KVBFormParser, "Form Parser"): a parser with the whole parser interface that
// parses nothing. Parse and Parse2 answer 0 and write nothing; it writes no script, so a rule that holds
// it never calls it. It is registered as a class but listed under no category, and it has no settings
// of its own beyond the parser layer's.
//
// Apartment-threaded: no locking.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ParserImpl.h"
#include "framework/registration/Categories.h"

inline constexpr CLSID CLSID_KVBFormParser = MakeGuid("3024DC0C-A8F2-4453-811D-52F2D733FB86");
// The Line Parser's icon.
inline constexpr int IDI_KVB_FORM_PARSER = 257;

inline constexpr KVBComponentRegistration KVBFormParserRegistration{
    "components.KVBFormParser.1", "components.KVBFormParser", "KVBFormParser Class", 0, ""};

class CKVBFormParser final
    : public CKVBParserImpl<CKVBFormParser, CLSID_KVBFormParser, IDI_KVB_FORM_PARSER,
                            KVBCommandId(KVBCommandGroup::Parsers, 0), KVBFormParserRegistration> {
public:
    static constexpr const char* helpPage = "FormParser";

    // RenderTitle "Form Parser", InternalScriptName "FormParser", Category 2, IsSafeable 1, Safe 0.
    HRESULT SetupDescriptor(IKVBComponent* descriptor);

    // The "Form Parser" sheet with its empty page: *flags 1 after OK, else 0; nothing changes either way.
    HRESULT Configure(IUnknown* context, LONG* flags) override;
    // Hands nothing to the engine. S_OK.
    HRESULT GenerateScript(IKVBScriptEngine*, LONG) override { return S_OK; }
    // *result 0; the variable is not touched. S_OK.
    HRESULT Parse(BSTR text, IDispatch* variable, LONG* result) override;
    // *result 0; a data object is opened and closed again, its window unchanged. S_OK.
    HRESULT Parse2(IDispatch* data, IDispatch* variable, LONG* result) override;
};
