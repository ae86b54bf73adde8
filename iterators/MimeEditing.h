// What the two modifiers that rebuild a whole message share: the MIME library's objects made by class
// id, a part's children as a parts list, content types by their codes, and the hand-back of the new
// text to the message. A MIME call that fails throws vlm::ComError, so an action that cannot finish
// changes nothing.
#pragma once

#include "framework/interfaces/DataObjectInterface.h"
#include "framework/interfaces/MessageInterface.h"
#include "platform/com/Bstr.h"
#include "vortane/ContentTypeInterface.h"
#include "vortane/MessagePartInterface.h"
#include "vortane/MessagePartsInterface.h"

#include <string>

namespace vlm::mime {

// A new object of clsid through I; throws when it cannot be made.
template <class I> ComPtr<I> Make(REFCLSID clsid);

// A Content-Type value by its codes; an absent value has present false and both codes -1.
struct TypeCodes {
    bool present = false;
    LONG type = -1;
    LONG subtype = -1;
    bool operator==(const TypeCodes& other) const { return type == other.type && subtype == other.subtype; }
};
TypeCodes CodesOf(BSTR contentType);
inline bool IsPlainText(const TypeCodes& codes) {
    return codes.type == kKVBTypeText && codes.subtype == kKVBSubTypePlain;
}

// Whether the Content-Type value carries a parameter of that name (a null value has none).
bool HasParameter(BSTR contentType, const char16_t* name);

// The part's Content-Type and Content-Disposition values (null when absent).
Bstr ContentTypeOf(IKVBMessagePart* part);
Bstr ContentDispositionOf(IKVBMessagePart* part);

// The message's whole text parsed into a new part; null when the message has no text.
ComPtr<IKVBMessagePart> ParseMessage(IKVBMessage* message);
// A new part parsed from data.
ComPtr<IKVBMessagePart> PartFrom(IKVBDataObject* data);
// The children of part: a list over its Headers that parsed its Body.
ComPtr<IKVBMessageParts> ChildrenOf(IKVBMessagePart* part);
// The list's text, headers and parts.
ComPtr<IKVBDataObject> Assembled(IKVBMessageParts* parts);

// Gives the message its new text and lets it parse that, so later components see it.
void ReplaceMessage(IKVBMessage* message, IKVBDataObject* text);

// The Update of a modifier that rebuilds the whole message: *result 0; with a debugger the trace
// "RenderTitle" and "ScriptName"; action(message) when the argument is a message, answering whether
// it handed a new text to the message (a MIME failure inside counts as no change); then *result 1
// on a change and the trace "Status" "Succeeded" or "Failed". S_OK but for a lack of memory.
template <class Component, class Action>
HRESULT UpdateWholeMessage(Component& component, IDispatch* message, LONG* result, Action&& action);

} // namespace vlm::mime

#include "framework/layers/DescriptorText.h"
#include "framework/layers/KindInterfaces.h"
#include "platform/com/ComError.h"
#include "platform/com/CreateInstanceOf.h"

template <class I> ComPtr<I> vlm::mime::Make(REFCLSID clsid) {
    return CreateInstanceOf<I>(clsid, "the MIME library cannot make an object");
}

template <class Component, class Action>
HRESULT vlm::mime::UpdateWholeMessage(Component& component, IDispatch* message, LONG* result,
                                      Action&& action) {
    if (result)
        *result = 0;
    static constexpr ErrorSource kSource{u"Modifier", IKVBModifier::iid};
    return InterfaceCall(kSource, [&] {
        if (component.Debugger()) {
            IKVBComponent* descriptor = component.Descriptor();
            component.WriteDebugLine("RenderTitle",
                                     KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle).c_str(),
                                     nullptr);
            component.WriteDebugLine(
                "ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName).c_str(), nullptr);
        }
        ComPtr<IKVBMessage> target;
        bool changed = false;
        if (message && SUCCEEDED(QueryInterfaceTo(message, target)) && target) {
            try {
                changed = action(target.Get());
            } catch (const ComError&) {
                changed = false;
            }
        }
        if (changed && result)
            *result = 1;
        component.WriteDebugLine("Status", changed ? "Succeeded" : "Failed", nullptr);
        return S_OK;
    });
}
