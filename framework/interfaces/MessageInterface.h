// IKVBMessage: the scriptable view of one e-mail message while the rules run over it (the script item
// "message"), with its two outgoing interfaces: IKVBMessageLoaderEvents, through which a mail source
// fetches the text or acts on the message in its store, and IVLMEvents, through which extracted
// data reaches automation clients. Dispatch ids are in the table below.
#pragma once

#include "framework/interfaces/DataObjectInterface.h"
#include "framework/interfaces/RuleInterface.h"
#include "framework/interfaces/SessionInterface.h"

// Names the class that CoCreateInstance makes, while IKVBMessage::iid names the interface asked of
// it; the two GUIDs are not interchangeable.
inline constexpr CLSID CLSID_KVBMessage = MakeGuid("A2F5C1D6-4A3F-4B2A-9D8B-302658BC02F2");

// The order of the virtual methods is the vtable layout that C++ callers are compiled against.
// Inserting, removing or reordering one sends such callers into the wrong slot, even though
// scripts, which go by the ids in the dispatch table, would still work. Changing the layout or a
// signature therefore means rebuilding every user of the interface or giving it a new iid.
struct IKVBMessage : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("37C19993-636C-4608-9392-E4F152B4DA94");
    // By the Automation rules the getter hands over a string the caller frees with SysFreeString,
    // and a string passed to a setter stays the caller's, so an implementation that keeps it has
    // to copy it. The other BSTR properties follow the same rule.
    virtual HRESULT get_Subject(BSTR* subject) = 0;
    virtual HRESULT put_Subject(BSTR subject) = 0;
    virtual HRESULT get_SenderName(BSTR* name) = 0;
    virtual HRESULT put_SenderName(BSTR name) = 0;
    virtual HRESULT get_SenderEmail(BSTR* address) = 0;
    virtual HRESULT put_SenderEmail(BSTR address) = 0;
    virtual HRESULT get_RecipientName(BSTR* name) = 0;
    virtual HRESULT put_RecipientName(BSTR name) = 0;
    virtual HRESULT get_RecipientEmail(BSTR* address) = 0;
    virtual HRESULT put_RecipientEmail(BSTR address) = 0;
    virtual HRESULT get_Size(LONG* size) = 0;
    virtual HRESULT put_Size(LONG size) = 0;
    virtual HRESULT get_Account(BSTR* account) = 0;
    virtual HRESULT put_Account(BSTR account) = 0;
    // A property with an argument: the getter and the setter both take the header's name first, so
    // a script reads message.Header("To") and assigns to the same expression.
    virtual HRESULT get_Header(BSTR name, BSTR* value) = 0;
    virtual HRESULT put_Header(BSTR name, BSTR value) = 0;
    // Typed only as IDispatch, so a C++ user has to query the object for the interface it needs;
    // FullMessageObject below passes IKVBDataObject directly.
    virtual HRESULT get_Message(IDispatch** message) = 0;
    virtual HRESULT put_Message(IDispatch* message) = 0;
    virtual HRESULT get_Body(BSTR* body) = 0;
    virtual HRESULT put_Body(BSTR body) = 0;
    virtual HRESULT get_Result(VARIANT* result) = 0;
    // The VARIANT comes by value but its string, array or interface still belongs to the caller;
    // an implementation that keeps it needs VariantCopy, not a plain structure copy.
    virtual HRESULT put_Result(VARIANT result) = 0;
    virtual HRESULT get_id(LONG* id) = 0;
    virtual HRESULT put_id(LONG id) = 0;
    virtual HRESULT get_UID(BSTR* uid) = 0;
    virtual HRESULT put_UID(BSTR uid) = 0;
    virtual HRESULT get_RunStage(LONG* stage) = 0;
    virtual HRESULT put_RunStage(LONG stage) = 0;
    virtual HRESULT InitNew() = 0;
    // Scripts can reach this one too, for reading and writing, since the dispatch table lists it
    // under id 16.
    virtual HRESULT get_InternalFlags(LONG* flags) = 0;
    virtual HRESULT put_InternalFlags(LONG flags) = 0;
    virtual HRESULT get_Session(IKVBSession** session) = 0;
    virtual HRESULT put_Session(IKVBSession* session) = 0;
    virtual HRESULT Parse() = 0;
    virtual HRESULT get_AllHeadersObject(IKVBDataObject** headers) = 0;
    virtual HRESULT put_AllHeadersObject(IKVBDataObject* headers) = 0;
    virtual HRESULT get_FullMessageObject(IKVBDataObject** message) = 0;
    virtual HRESULT put_FullMessageObject(IKVBDataObject* message) = 0;
    virtual HRESULT get_BodyObject(IKVBDataObject** body) = 0;
    virtual HRESULT put_BodyObject(IKVBDataObject* body) = 0;
    virtual HRESULT get_TextBodyObject(IKVBDataObject** body) = 0;
    virtual HRESULT put_TextBodyObject(IKVBDataObject* body) = 0;
    virtual HRESULT get_HTMLBodyObject(IKVBDataObject** body) = 0;
    virtual HRESULT put_HTMLBodyObject(IKVBDataObject* body) = 0;
    // Takes no argument and returns no text: the caller learns only the HRESULT and reads the
    // content from the properties afterwards. The method of the same name in
    // IKVBMessageLoaderEvents is the one that receives the message to fill.
    virtual HRESULT LoadMessage() = 0;
    virtual HRESULT LoadHeader() = 0;
    // The dispatch table marks two arguments as optional, so a script may pass the verb alone; a
    // C++ caller has to supply both VARIANTs.
    virtual HRESULT DoVerb(LONG verb, VARIANT param1, VARIANT param2, LONG* retval) = 0;
    // Carries the same count, names, values and retval as IVLMEvents::OnData, which puts the rule
    // and the message in front of them. A change to these arguments has to be made in both.
    virtual HRESULT OnData(LONG count, VARIANT names, VARIANT values, LONG* retval) = 0;
    virtual HRESULT get_ProcessedRule(IKVBRule** rule) = 0;
    virtual HRESULT put_ProcessedRule(IKVBRule* rule) = 0;

protected:
    // Protected and not virtual, so deleting through an interface pointer does not compile; a
    // holder gives up its reference with Release.
    ~IKVBMessage() = default;
};

// Derives from IUnknown and has no dispatch table, so a sink has to implement the vtable itself; a
// script object cannot serve as one.
struct IKVBMessageLoaderEvents : IUnknown {
    // Differs from the iid of IVLMEvents only in the last digit, B against C, so take care when
    // copying or comparing either.
    static constexpr IID iid = MakeGuid("9D41DE7A-9E2E-4D26-A77D-C012ED298B9B");
    virtual HRESULT LoadHeader(IKVBMessage* message) = 0;
    virtual HRESULT LoadMessage(IKVBMessage* message) = 0;
    // The message's own DoVerb arguments with the message added after the verb, so one sink can
    // tell which message is meant.
    virtual HRESULT DoVerb(LONG verb, IKVBMessage* message, VARIANT param1, VARIANT param2, LONG* retval) = 0;

protected:
    ~IKVBMessageLoaderEvents() = default;
};

// Fired through the vtable, never through Invoke.
struct IVLMEvents : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("9D41DE7A-9E2E-4D26-A77D-C012ED298B9C");
    // The rule and the message are passed as plain IDispatch, which lets an automation client use
    // them without knowing IKVBRule or IKVBMessage.
    virtual HRESULT OnData(IDispatch* rule, IDispatch* message, LONG count, VARIANT names, VARIANT values,
                           LONG* retval) = 0;

protected:
    ~IVLMEvents() = default;
};

template <> struct vlm::DispatchTable<IKVBMessage> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBMessage::get_Subject>("Subject", 1),
        DispPut<&IKVBMessage::put_Subject>("Subject", 1),
        DispGet<&IKVBMessage::get_SenderName>("SenderName", 2),
        DispPut<&IKVBMessage::put_SenderName>("SenderName", 2),
        DispGet<&IKVBMessage::get_SenderEmail>("SenderEmail", 3),
        DispPut<&IKVBMessage::put_SenderEmail>("SenderEmail", 3),
        DispGet<&IKVBMessage::get_RecipientName>("RecipientName", 4),
        DispPut<&IKVBMessage::put_RecipientName>("RecipientName", 4),
        DispGet<&IKVBMessage::get_RecipientEmail>("RecipientEmail", 5),
        DispPut<&IKVBMessage::put_RecipientEmail>("RecipientEmail", 5),
        DispGet<&IKVBMessage::get_Size>("Size", 6),
        DispPut<&IKVBMessage::put_Size>("Size", 6),
        DispGet<&IKVBMessage::get_Account>("Account", 7),
        DispPut<&IKVBMessage::put_Account>("Account", 7),
        DispGet<&IKVBMessage::get_Header>("Header", 8),
        DispPut<&IKVBMessage::put_Header>("Header", 8),
        DispGet<&IKVBMessage::get_Message>("Message", 9),
        DispPut<&IKVBMessage::put_Message>("Message", 9),
        DispGet<&IKVBMessage::get_Body>("Body", 10),
        DispPut<&IKVBMessage::put_Body>("Body", 10),
        DispGet<&IKVBMessage::get_Result>("Result", 11),
        DispPut<&IKVBMessage::put_Result>("Result", 11),
        DispGet<&IKVBMessage::get_id>("id", 12),
        DispPut<&IKVBMessage::put_id>("id", 12),
        DispGet<&IKVBMessage::get_UID>("UID", 13),
        DispPut<&IKVBMessage::put_UID>("UID", 13),
        DispGet<&IKVBMessage::get_RunStage>("RunStage", 14),
        DispPut<&IKVBMessage::put_RunStage>("RunStage", 14),
        DispMethod<&IKVBMessage::InitNew>("InitNew", 15),
        DispGet<&IKVBMessage::get_InternalFlags>("InternalFlags", 16),
        DispPut<&IKVBMessage::put_InternalFlags>("InternalFlags", 16),
        DispGet<&IKVBMessage::get_Session>("Session", 17),
        DispPut<&IKVBMessage::put_Session>("Session", 17),
        DispMethod<&IKVBMessage::Parse>("Parse", 18),
        DispGet<&IKVBMessage::get_AllHeadersObject>("AllHeadersObject", 19),
        DispPut<&IKVBMessage::put_AllHeadersObject>("AllHeadersObject", 19),
        DispGet<&IKVBMessage::get_FullMessageObject>("FullMessageObject", 20),
        DispPut<&IKVBMessage::put_FullMessageObject>("FullMessageObject", 20),
        DispGet<&IKVBMessage::get_BodyObject>("BodyObject", 21),
        DispPut<&IKVBMessage::put_BodyObject>("BodyObject", 21),
        DispGet<&IKVBMessage::get_TextBodyObject>("TextBodyObject", 22),
        DispPut<&IKVBMessage::put_TextBodyObject>("TextBodyObject", 22),
        DispGet<&IKVBMessage::get_HTMLBodyObject>("HTMLBodyObject", 23),
        DispPut<&IKVBMessage::put_HTMLBodyObject>("HTMLBodyObject", 23),
        DispMethod<&IKVBMessage::LoadMessage>("LoadMessage", 24),
        DispMethod<&IKVBMessage::LoadHeader>("LoadHeader", 25),
        DispMethod<&IKVBMessage::DoVerb>("DoVerb", 26).Optional(2),
        DispMethod<&IKVBMessage::OnData>("OnData", 27),
        DispGet<&IKVBMessage::get_ProcessedRule>("ProcessedRule", 28),
        DispPut<&IKVBMessage::put_ProcessedRule>("ProcessedRule", 28),
    };
};

// Ids count per interface: OnData is 1 here but 27 in the message's table.
template <> struct vlm::DispatchTable<IVLMEvents> {
    static constexpr DispatchMember members[] = {
        DispMethod<&IVLMEvents::OnData>("OnData", 1),
    };
};
