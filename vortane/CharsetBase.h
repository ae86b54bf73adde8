// KVBCharsetBase: what the header and body charset classes share: the held header block, the
// multi-language service and a content type object for the block's Content-Type.
//
// The service is created on first use and kept. When it cannot be created every charset name counts
// as unknown, no code page has a record and nothing is convertible, so text passes unconverted.
#pragma once

#include "platform/mlang/MultiLanguage.h"
#include "vortane/ContentType.h"
#include "vortane/MessageParametersInterface.h"

#include <optional>
#include <string>
#include <string_view>

class KVBCharsetBase {
public:
    void HoldParameters(IKVBMessageParameters* parameters) { parameters_ = parameters; }

    // The service, or null with *created holding why it could not be made.
    IMultiLanguage* Service(HRESULT* created = nullptr);
    // The service's record of a charset name: S_OK, or its failure for a name it does not know.
    HRESULT CharsetInfo(std::string_view name, MIMECSETINFO& info);
    // The code page the name's text is in (the record's internet encoding); -1 for an unknown name.
    LONG KVBCharsetNameToCodePage(std::string_view name);
    // Appends the header charset name of codePage to name and returns the code page of that name;
    // a code page without a record gives itself back and leaves name alone.
    LONG KVBHeaderCharsetOfCodePage(LONG codePage, std::string& name);
    bool KVBIsConvertible(LONG source, LONG target);
    // Whether every byte below 0x80 in codePage is that ASCII character, alone and in any sequence:
    // text of such bytes reads the same in any two of these code pages. UTF-7, UTF-16, HZ, the
    // ISO-2022 pages and the national ISO 646 variants are not among them.
    static bool KVBKeepsAscii(LONG codePage);
    // Appends bytes to text converted from source to target, or unchanged when source is not above 0,
    // equals target, is not convertible to it, the conversion fails or it could not change them (ASCII
    // bytes between code pages that keep ASCII). The room is sized by the
    // converted text, so output longer than its source (one byte to several) is never cut or lost.
    void KVBAppendConverted(std::string& text, LONG source, LONG target, std::string_view bytes);

protected:
    // Makes the content type object; a class's FinalConstruct calls it.
    HRESULT CreateCharsetBase();

    // The value of a field of the held block; nothing without a block or such a field.
    std::optional<std::string> ParamValue(std::string_view name) const;
    // Replaces or adds a field of the held block (which must be held).
    void ReplaceParam(std::string_view name, std::string_view value);
    // Parses the held block's Content-Type (an absent field reads as empty) into contentType_ and
    // returns its "charset" parameter, or nothing when it has none.
    std::optional<std::string> DeclaredCharset();
    // The code page of the held block's declared charset: 0 without one, -1 for an unknown name.
    // contentType_ is left as it was or as DeclaredCharset leaves it.
    LONG DeclaredCodePage();

    ComPtr<IKVBMessageParameters> parameters_;
    ComPtr<CKVBMessageContentType> contentType_;

private:
    ComPtr<IMultiLanguage> service_;
    HRESULT serviceResult_ = S_OK;
};
