// The dual interfaces of the component kinds: each is a component's main dispatch interface, the one
// its script item is registered with, and starts with the property Component [1], the descriptor
// (the get adds a reference; the put replaces it). Dispatch ids are in brackets.
//
// Outcomes of the run-time methods are in their last, [out, retval] argument; the methods answer
// S_OK. Source numbers: 0 Subject, 1 body, 2 sender e-mail, 3 sender name, 4 recipient e-mail,
// 5 recipient name, 6 the header named by SourceName, 7 the script variable named by SourceName,
// 10 text body, 11 HTML body, 12 full message, 13 all headers. The message object arrives as
// IDispatch (it answers IKVBMessage); the Message properties hold it as IKVBMessage, so a script
// handing them anything else gets a type mismatch.
#pragma once

#include "framework/interfaces/MessageInterface.h"
#include "framework/layers/ComponentInterface.h"

struct IKVBFilter : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("391A3F68-F0E0-4ABD-9D5D-CD56EDF6DDF7");
    virtual HRESULT get_Component(IKVBComponent** component) = 0;
    virtual HRESULT put_Component(IKVBComponent* component) = 0;
    // [2] A persisted text of the filter class (a header filter's field name).
    virtual HRESULT get_CustomString(BSTR* text) = 0;
    virtual HRESULT put_CustomString(BSTR text) = 0;
    // [3] globals: the script's global-variable array "$_vlm_globals"; value: a message field.
    // *result 1 on a hit, else 0.
    virtual HRESULT Check(IDispatch* globals, VARIANT value, LONG* result) = 0;

protected:
    ~IKVBFilter() = default;
};

struct IKVBCondition : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("25FEF007-1227-4888-A7DF-1321D5B876A1");
    virtual HRESULT get_Component(IKVBComponent** component) = 0;
    virtual HRESULT put_Component(IKVBComponent* component) = 0;
    // [2], [3] The source tested and the header or variable it names.
    virtual HRESULT get_Source(LONG* source) = 0;
    virtual HRESULT put_Source(LONG source) = 0;
    virtual HRESULT get_SourceName(BSTR* name) = 0;
    virtual HRESULT put_SourceName(BSTR name) = 0;
    // [4] Tests a value of the source; *result 1 when the condition holds.
    virtual HRESULT Check(VARIANT value, LONG* result) = 0;
    // [5]
    virtual HRESULT Check2(IDispatch* value, LONG* result) = 0;
    // [6] Hands the script variable object of a placeholder name to the condition; *result 1 when kept.
    virtual HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) = 0;

protected:
    ~IKVBCondition() = default;
};

struct IKVBParser : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("EEA5288F-7090-4275-B5C4-1679447A642A");
    virtual HRESULT get_Component(IKVBComponent** component) = 0;
    virtual HRESULT put_Component(IKVBComponent* component) = 0;
    // [2] The script name of the result variable.
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    // [3], [4]
    virtual HRESULT get_Source(LONG* source) = 0;
    virtual HRESULT put_Source(LONG source) = 0;
    virtual HRESULT get_SourceName(BSTR* name) = 0;
    virtual HRESULT put_SourceName(BSTR name) = 0;
    // [5] The second search text; the first is the descriptor's String.
    virtual HRESULT get_StringEnd(BSTR* text) = 0;
    virtual HRESULT put_StringEnd(BSTR text) = 0;
    // [6] Searches text and stores what it finds in variable; *result 1 when a value was stored.
    virtual HRESULT Parse(BSTR text, IDispatch* variable, LONG* result) = 0;
    // [7] The same over a data object, or over the value of a script variable.
    virtual HRESULT Parse2(IDispatch* data, IDispatch* variable, LONG* result) = 0;
    // [8] Makes a script variable known for placeholders; *result 1 when kept.
    virtual HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) = 0;

protected:
    ~IKVBParser() = default;
};

struct IKVBIterator : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("E4FDAEC6-6D70-467B-97B8-34BDFD39F0EE");
    virtual HRESULT get_Component(IKVBComponent** component) = 0;
    virtual HRESULT put_Component(IKVBComponent* component) = 0;
    // [2] The result variable's name; [3] the number variable's name, may be empty.
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT get_Number(BSTR* name) = 0;
    virtual HRESULT put_Number(BSTR name) = 0;
    // [4], [5]
    virtual HRESULT get_Source(LONG* source) = 0;
    virtual HRESULT put_Source(LONG source) = 0;
    virtual HRESULT get_SourceName(BSTR* name) = 0;
    virtual HRESULT put_SourceName(BSTR name) = 0;
    // [6] The second search text.
    virtual HRESULT get_StringEnd(BSTR* text) = 0;
    virtual HRESULT put_StringEnd(BSTR text) = 0;
    // [7] Starts over text with the result variable and the optional number variable; *result 1
    // when there is a first item.
    virtual HRESULT Start(BSTR text, IDispatch* variable, IDispatch* number, LONG* result) = 0;
    // [8] The same over a data object.
    virtual HRESULT Start2(IDispatch* data, IDispatch* variable, IDispatch* number, LONG* result) = 0;
    // [9]
    virtual HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) = 0;
    // [10] *result 1 when there is a next item.
    virtual HRESULT Next(LONG* result) = 0;
    // [11] The running message, kept with a reference.
    virtual HRESULT get_Message(IKVBMessage** message) = 0;
    virtual HRESULT put_Message(IKVBMessage* message) = 0;

protected:
    ~IKVBIterator() = default;
};

struct IKVBModifier : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("63044E7D-5B52-4253-99B6-F4DC04C8CA63");
    virtual HRESULT get_Component(IKVBComponent** component) = 0;
    virtual HRESULT put_Component(IKVBComponent* component) = 0;
    // [2], [3] What is modified.
    virtual HRESULT get_Source(LONG* source) = 0;
    virtual HRESULT put_Source(LONG source) = 0;
    virtual HRESULT get_SourceName(BSTR* name) = 0;
    virtual HRESULT put_SourceName(BSTR name) = 0;
    // [4], [5] The start and end markers of the class's text operation.
    virtual HRESULT get_StartText(BSTR* text) = 0;
    virtual HRESULT put_StartText(BSTR text) = 0;
    virtual HRESULT get_EndText(BSTR* text) = 0;
    virtual HRESULT put_EndText(BSTR text) = 0;
    // [6]
    virtual HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) = 0;
    // [7] Rewrites the message's field (0 subject, 1 sender name, 2 sender e-mail, 3 recipient name,
    // 4 recipient e-mail, 5 body, 6 text body, 7 HTML body, 8 full message, 9 all headers).
    virtual HRESULT Update(IDispatch* message, LONG field, LONG* result) = 0;
    // [8] Rewrites a script variable's value.
    virtual HRESULT UpdateVariable(IDispatch* variable, LONG* result) = 0;
    // [9] Rewrites the named header of the message.
    virtual HRESULT UpdateHeader(IDispatch* message, BSTR header, LONG* result) = 0;

protected:
    ~IKVBModifier() = default;
};

struct IKVBActor : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("1E4C3FC5-E5F0-4DDE-AEB5-04933F5B5BEC");
    virtual HRESULT get_Component(IKVBComponent** component) = 0;
    virtual HRESULT put_Component(IKVBComponent* component) = 0;
    // [2], [3], [4]
    virtual HRESULT Execute(IDispatch* value, LONG* result) = 0;
    virtual HRESULT Execute2(VARIANT first, IDispatch* value, LONG* result) = 0;
    virtual HRESULT Execute3(VARIANT first, VARIANT second, IDispatch* value, LONG* result) = 0;

protected:
    ~IKVBActor() = default;
};

struct IKVBProcessor : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("4E29A963-9944-4110-98C3-169441B4C559");
    virtual HRESULT get_Component(IKVBComponent** component) = 0;
    virtual HRESULT put_Component(IKVBComponent* component) = 0;
    // [2] A persisted text of the processor class.
    virtual HRESULT get_CustomString(BSTR* text) = 0;
    virtual HRESULT put_CustomString(BSTR text) = 0;
    // [3] Does the processor's work; *result is what the script's Retval becomes.
    virtual HRESULT Execute(LONG* result) = 0;
    // [4] Binds a script variable object to a name; *result 1 when kept.
    virtual HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) = 0;
    // [5] The running message, kept with a reference.
    virtual HRESULT get_Message(IKVBMessage** message) = 0;
    virtual HRESULT put_Message(IKVBMessage* message) = 0;

protected:
    ~IKVBProcessor() = default;
};

struct IKVBHelper : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("7B7F2428-AC5A-405F-B948-A7C4B51ADD6F");
    virtual HRESULT get_Component(IKVBComponent** component) = 0;
    virtual HRESULT put_Component(IKVBComponent* component) = 0;

protected:
    ~IKVBHelper() = default;
};

template <> struct vlm::DispatchTable<IKVBFilter> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBFilter::get_Component>("Component", 1),
        DispPut<&IKVBFilter::put_Component>("Component", 1),
        DispGet<&IKVBFilter::get_CustomString>("CustomString", 2),
        DispPut<&IKVBFilter::put_CustomString>("CustomString", 2),
        DispMethod<&IKVBFilter::Check>("Check", 3),
    };
};

template <> struct vlm::DispatchTable<IKVBCondition> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBCondition::get_Component>("Component", 1),
        DispPut<&IKVBCondition::put_Component>("Component", 1),
        DispGet<&IKVBCondition::get_Source>("Source", 2),
        DispPut<&IKVBCondition::put_Source>("Source", 2),
        DispGet<&IKVBCondition::get_SourceName>("SourceName", 3),
        DispPut<&IKVBCondition::put_SourceName>("SourceName", 3),
        DispMethod<&IKVBCondition::Check>("Check", 4),
        DispMethod<&IKVBCondition::Check2>("Check2", 5),
        DispMethod<&IKVBCondition::AddVariable>("AddVariable", 6),
    };
};

template <> struct vlm::DispatchTable<IKVBParser> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBParser::get_Component>("Component", 1),
        DispPut<&IKVBParser::put_Component>("Component", 1),
        DispGet<&IKVBParser::get_Name>("Name", 2),
        DispPut<&IKVBParser::put_Name>("Name", 2),
        DispGet<&IKVBParser::get_Source>("Source", 3),
        DispPut<&IKVBParser::put_Source>("Source", 3),
        DispGet<&IKVBParser::get_SourceName>("SourceName", 4),
        DispPut<&IKVBParser::put_SourceName>("SourceName", 4),
        DispGet<&IKVBParser::get_StringEnd>("StringEnd", 5),
        DispPut<&IKVBParser::put_StringEnd>("StringEnd", 5),
        DispMethod<&IKVBParser::Parse>("Parse", 6),
        DispMethod<&IKVBParser::Parse2>("Parse2", 7),
        DispMethod<&IKVBParser::AddVariable>("AddVariable", 8),
    };
};

template <> struct vlm::DispatchTable<IKVBIterator> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBIterator::get_Component>("Component", 1),
        DispPut<&IKVBIterator::put_Component>("Component", 1),
        DispGet<&IKVBIterator::get_Name>("Name", 2),
        DispPut<&IKVBIterator::put_Name>("Name", 2),
        DispGet<&IKVBIterator::get_Number>("Number", 3),
        DispPut<&IKVBIterator::put_Number>("Number", 3),
        DispGet<&IKVBIterator::get_Source>("Source", 4),
        DispPut<&IKVBIterator::put_Source>("Source", 4),
        DispGet<&IKVBIterator::get_SourceName>("SourceName", 5),
        DispPut<&IKVBIterator::put_SourceName>("SourceName", 5),
        DispGet<&IKVBIterator::get_StringEnd>("StringEnd", 6),
        DispPut<&IKVBIterator::put_StringEnd>("StringEnd", 6),
        DispMethod<&IKVBIterator::Start>("Start", 7).Optional(1),
        DispMethod<&IKVBIterator::Start2>("Start2", 8).Optional(1),
        DispMethod<&IKVBIterator::AddVariable>("AddVariable", 9),
        DispMethod<&IKVBIterator::Next>("Next", 10),
        DispGet<&IKVBIterator::get_Message>("Message", 11),
        DispPut<&IKVBIterator::put_Message>("Message", 11),
    };
};

template <> struct vlm::DispatchTable<IKVBModifier> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBModifier::get_Component>("Component", 1),
        DispPut<&IKVBModifier::put_Component>("Component", 1),
        DispGet<&IKVBModifier::get_Source>("Source", 2),
        DispPut<&IKVBModifier::put_Source>("Source", 2),
        DispGet<&IKVBModifier::get_SourceName>("SourceName", 3),
        DispPut<&IKVBModifier::put_SourceName>("SourceName", 3),
        DispGet<&IKVBModifier::get_StartText>("StartText", 4),
        DispPut<&IKVBModifier::put_StartText>("StartText", 4),
        DispGet<&IKVBModifier::get_EndText>("EndText", 5),
        DispPut<&IKVBModifier::put_EndText>("EndText", 5),
        DispMethod<&IKVBModifier::AddVariable>("AddVariable", 6),
        DispMethod<&IKVBModifier::Update>("Update", 7),
        DispMethod<&IKVBModifier::UpdateVariable>("UpdateVariable", 8),
        DispMethod<&IKVBModifier::UpdateHeader>("UpdateHeader", 9),
    };
};

template <> struct vlm::DispatchTable<IKVBActor> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBActor::get_Component>("Component", 1),
        DispPut<&IKVBActor::put_Component>("Component", 1),
        DispMethod<&IKVBActor::Execute>("Execute", 2),
        DispMethod<&IKVBActor::Execute2>("Execute2", 3),
        DispMethod<&IKVBActor::Execute3>("Execute3", 4),
    };
};

template <> struct vlm::DispatchTable<IKVBProcessor> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBProcessor::get_Component>("Component", 1),
        DispPut<&IKVBProcessor::put_Component>("Component", 1),
        DispGet<&IKVBProcessor::get_CustomString>("CustomString", 2),
        DispPut<&IKVBProcessor::put_CustomString>("CustomString", 2),
        DispMethod<&IKVBProcessor::Execute>("Execute", 3),
        DispMethod<&IKVBProcessor::AddVariable>("AddVariable", 4),
        DispGet<&IKVBProcessor::get_Message>("Message", 5),
        DispPut<&IKVBProcessor::put_Message>("Message", 5),
    };
};

template <> struct vlm::DispatchTable<IKVBHelper> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBHelper::get_Component>("Component", 1),
        DispPut<&IKVBHelper::put_Component>("Component", 1),
    };
};
