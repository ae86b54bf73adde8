/*
 * Wraps the MIME objects for the part searches and edits, turning failed parsing and assembly into
 * exceptions. A message is parsed into a part, ChildrenOf opens that part as a list, Assembled
 * turns the list back into data, and ReplaceMessage gives the data to the message.
 */
#include "iterators/MimeEditing.h"

#include "vortane/ContentDispositionInterface.h"

namespace vlm::mime {

namespace {

// Takes the getter as a member pointer, so that both header fields share one failure check.
Bstr FieldOf(IKVBMessagePart* part, HRESULT (IKVBMessagePart::*get)(BSTR*)) {
    Bstr value;
    ThrowIfFailed((part->*get)(value.ReleaseAndGetAddressOf()));
    return value;
}

} // namespace

// A null type returns with present false and no parsing, which lets callers tell a missing header
// from a real type.
TypeCodes CodesOf(BSTR contentType) {
    TypeCodes codes;
    if (!contentType)
        return codes;
    codes.present = true;
    const ComPtr<IKVBMessageContentType> parsed = Make<IKVBMessageContentType>(CLSID_KVBMessageContentType);
    ThrowIfFailed(parsed->Parse(contentType));
    parsed->get_Type(&codes.type);
    parsed->get_SubType(&codes.subtype);
    return codes;
}

bool HasParameter(BSTR contentType, const char16_t* name) {
    if (!contentType)
        return false;
    const ComPtr<IKVBMessageContentType> parsed = Make<IKVBMessageContentType>(CLSID_KVBMessageContentType);
    ThrowIfFailed(parsed->Parse(contentType));
    ComPtr<IKVBMessageParameters> parameters;
    ThrowIfFailed(parsed->get_Parameters(parameters.ReleaseAndGetAddressOf()));
    LONG has = 0;
    // A lookup that fails counts as the parameter being absent, whereas a type that does not parse
    // throws.
    return parameters && SUCCEEDED(parameters->HasParamByName(Bstr(name).Get(), &has)) && has != 0;
}

Bstr ContentTypeOf(IKVBMessagePart* part) {
    return FieldOf(part, &IKVBMessagePart::get_ContentType);
}

Bstr ContentDispositionOf(IKVBMessagePart* part) {
    return FieldOf(part, &IKVBMessagePart::get_ContentDisposition);
}

// Gives null when the message hands over no data, so callers must check the result; data that does
// not parse throws.
ComPtr<IKVBMessagePart> ParseMessage(IKVBMessage* message) {
    ComPtr<IKVBDataObject> text;
    message->get_FullMessageObject(text.ReleaseAndGetAddressOf());
    if (!text)
        return nullptr;
    return PartFrom(text.Get());
}

ComPtr<IKVBMessagePart> PartFrom(IKVBDataObject* data) {
    ComPtr<IKVBMessagePart> part = Make<IKVBMessagePart>(CLSID_KVBMessagePart);
    ThrowIfFailed(part->ParseObject(data));
    return part;
}

ComPtr<IKVBMessageParts> ChildrenOf(IKVBMessagePart* part) {
    ComPtr<IKVBMessageParts> parts = Make<IKVBMessageParts>(CLSID_KVBMessageParts);
    ComPtr<IKVBMessageParameters> headers;
    ThrowIfFailed(part->get_Headers(headers.ReleaseAndGetAddressOf()));
    // The headers go in before the body is parsed, because the boundary that separates the parts
    // is a parameter of the Content-Type header.
    ThrowIfFailed(parts->put_Parameters(headers.Get()));
    ComPtr<IKVBDataObject> body;
    ThrowIfFailed(part->get_Body(body.ReleaseAndGetAddressOf()));
    ThrowIfFailed(parts->ParseObject(body.Get()));
    return parts;
}

ComPtr<IKVBDataObject> Assembled(IKVBMessageParts* parts) {
    ComPtr<IKVBDataObject> text;
    ThrowIfFailed(parts->AssembleObject(text.ReleaseAndGetAddressOf()));
    // Success without data is treated as a failure, so the result is never null.
    if (!text)
        throw ComError(E_UNEXPECTED);
    return text;
}

void ReplaceMessage(IKVBMessage* message, IKVBDataObject* text) {
    message->put_Message(text);
    // Parsing again after the new text is set makes the message's own fields follow it; the order
    // matters.
    message->Parse();
}

} // namespace vlm::mime
