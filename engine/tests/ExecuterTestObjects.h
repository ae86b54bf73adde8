// What the executer and executer-item tests share: a message, a debugger and a global-variable
// array that note what is done to them, and an engine that notes its calls and runs a test's action
// in place of a script. All notes go to one shared list in call order.
#pragma once

#include "engine/ScriptExecuterInterfaces.h"
#include "framework/layers/UserInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/com/Bstr.h"
#include "platform/com/DispatchImpl.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"
#include "vortane/DataObject.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

using ExecuterTestLog = std::vector<std::string>;

// Provides COM objects that record calls and keep just enough state for a script run to be
// followed without a real script engine. An object registers itself with the engine through
// PutItemInfo; the engine remembers the one named "message" and passes it to the test's action
// when Execute is called. The message, the variables and the engine write to the log they are
// pointed at, so giving them the same list shows the order of calls across them, while the
// debugger fills its own list. A log must outlive the objects that point to it.
inline std::string AnsiOf(BSTR text) {
    return text ? vlm::WideToAnsi(std::u16string_view(text, SysStringLen(text))) : "(null)";
}

// The returned pointer holds its own reference, so the object survives the release of the local
// one.
inline ComPtr<IKVBDataObject> NewDataObject() {
    ComPtr<CKVBDataObject> object;
    vlm::CreateObject(object);
    return ComPtr<IKVBDataObject>(object.Get());
}

// A message with what the item and the rule scripts use of one: Result, Subject, Account, Session,
// the full-message object (Message and FullMessageObject) and its script registration. A Subject put
// marks it changed; the next FullMessageObject get then "reassembles" into a new data object.
// Parse fails without a full-message object, as the real message's does.
class ExecuterTestMessage final
    : public vlm::ComClass<ExecuterTestMessage, vlm::DispatchImpl<IKVBMessage>, IKVBUserInterface> {
public:
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) override {
        // The cast picks one of the two interfaces this class derives from; without it the
        // conversion to IUnknown would be ambiguous. The flags must not be 0, because
        // ExecuterTestEngine takes an item with flags 0 as removed.
        return engine->PutItemInfo(vlm::Bstr(u"message").Get(), 6, static_cast<IKVBMessage*>(this), nullptr);
    }
    // VariantCopy clears its target before copying, so the caller must pass an initialised
    // VARIANT.
    HRESULT get_Result(VARIANT* value) override { return VariantCopy(value, result.Get()); }
    // A copy is stored, so the caller keeps ownership of what it passed and still has to clear it.
    HRESULT put_Result(VARIANT value) override { return VariantCopy(result.Get(), &value); }
    HRESULT get_Subject(BSTR* value) override {
        *value = vlm::Bstr(subject).Detach();
        return S_OK;
    }
    HRESULT put_Subject(BSTR value) override {
        // The length comes from the BSTR itself, so embedded zero characters survive, and a null
        // BSTR is taken as an empty subject.
        subject = value ? std::u16string(value, SysStringLen(value)) : std::u16string();
        // Set even when the text is the same as before; no comparison is made.
        changed = true;
        return S_OK;
    }
    HRESULT get_Account(BSTR* value) override {
        *value = vlm::Bstr(account).Detach();
        return S_OK;
    }
    // Unlike a Subject put, this does not mark the message changed, so the full-message object
    // stays the same.
    HRESULT put_Account(BSTR value) override {
        account = value ? std::u16string(value, SysStringLen(value)) : std::u16string();
        return S_OK;
    }
    // Without a session the call succeeds and leaves the output as it was, so callers must set it
    // to null beforehand.
    HRESULT get_Session(IKVBSession** value) override { return session ? session.CopyTo(value) : S_OK; }
    HRESULT put_Session(IKVBSession* value) override {
        session = value;
        return S_OK;
    }
    // Returns the object as it stands, even after a Subject put; only get_FullMessageObject
    // replaces it. Without one, the result is S_OK and the output is not written, so it has to be
    // null beforehand.
    HRESULT get_Message(IDispatch** value) override {
        if (full)
            *value = ComPtr<IDispatch>(full.Get()).Detach();
        return S_OK;
    }
    HRESULT put_Message(IDispatch* value) override {
        Note("Message put");
        // Cleared first, so a null value leaves the message without a full-message object, and
        // Parse then fails. The changed flag is left alone: after a Subject put, the next
        // FullMessageObject get still replaces the object put here.
        full = nullptr;
        if (value)
            QueryInterfaceTo(value, full);
        return S_OK;
    }
    HRESULT get_FullMessageObject(IKVBDataObject** value) override {
        if (!full)
            return E_FAIL;
        // Only the first get after a change makes a new object, and later gets return that same
        // one. A test can therefore see whether reassembly took place by comparing pointers. With
        // no object at all the call fails earlier and the change stays pending.
        if (changed) {
            full = NewDataObject();
            changed = false;
        }
        return full.CopyTo(value);
    }
    HRESULT put_FullMessageObject(IKVBDataObject* value) override {
        Note("FullMessageObject put");
        // Takes a reference and accepts null, which leaves the message without an object. As with
        // Message, a pending change is not cleared.
        full = value;
        return S_OK;
    }
    HRESULT Parse() override {
        // Counts the calls, including those that fail.
        ++parses;
        return full ? S_OK : E_FAIL;
    }

    // From here on, a member that answers E_NOTIMPL leaves its output parameter unwritten, so a
    // caller must look at the result before using the value.
    HRESULT Configure(IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT GetIcon(HICON*) override { return E_NOTIMPL; }
    HRESULT GetCommandId(LONG*) override { return E_NOTIMPL; }
    HRESULT GetHelpPath(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_SenderName(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_SenderName(BSTR) override { return E_NOTIMPL; }
    HRESULT get_SenderEmail(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_SenderEmail(BSTR) override { return E_NOTIMPL; }
    HRESULT get_RecipientName(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_RecipientName(BSTR) override { return E_NOTIMPL; }
    HRESULT get_RecipientEmail(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_RecipientEmail(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Size(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Size(LONG) override { return E_NOTIMPL; }
    // A header field not in headers fails the read.
    HRESULT get_Header(BSTR name, BSTR* value) override {
        const std::u16string wanted = name ? std::u16string(name, SysStringLen(name)) : std::u16string();
        // Names are compared exactly, including upper and lower case, and the first of several
        // equal names wins. With "X-A" listed twice, the second text is never returned.
        for (const auto& [field, text] : headers)
            if (field == wanted) {
                *value = vlm::Bstr(text).Detach();
                return S_OK;
            }
        return E_INVALIDARG;
    }
    HRESULT put_Header(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT get_Body(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Body(BSTR) override { return E_NOTIMPL; }
    HRESULT get_id(LONG*) override { return E_NOTIMPL; }
    HRESULT put_id(LONG) override { return E_NOTIMPL; }
    HRESULT get_UID(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_UID(BSTR) override { return E_NOTIMPL; }
    HRESULT get_RunStage(LONG*) override { return E_NOTIMPL; }
    HRESULT put_RunStage(LONG) override { return E_NOTIMPL; }
    HRESULT InitNew() override { return E_NOTIMPL; }
    HRESULT get_InternalFlags(LONG*) override { return E_NOTIMPL; }
    HRESULT put_InternalFlags(LONG) override { return E_NOTIMPL; }
    HRESULT get_AllHeadersObject(IKVBDataObject**) override { return E_NOTIMPL; }
    HRESULT put_AllHeadersObject(IKVBDataObject*) override { return E_NOTIMPL; }
    HRESULT get_BodyObject(IKVBDataObject**) override { return E_NOTIMPL; }
    HRESULT put_BodyObject(IKVBDataObject*) override { return E_NOTIMPL; }
    HRESULT get_TextBodyObject(IKVBDataObject**) override { return E_NOTIMPL; }
    HRESULT put_TextBodyObject(IKVBDataObject*) override { return E_NOTIMPL; }
    HRESULT get_HTMLBodyObject(IKVBDataObject**) override { return E_NOTIMPL; }
    HRESULT put_HTMLBodyObject(IKVBDataObject*) override { return E_NOTIMPL; }
    HRESULT LoadMessage() override { return E_NOTIMPL; }
    HRESULT LoadHeader() override { return E_NOTIMPL; }
    HRESULT DoVerb(LONG, VARIANT, VARIANT, LONG*) override { return E_NOTIMPL; }
    HRESULT OnData(LONG, VARIANT, VARIANT, LONG*) override { return E_NOTIMPL; }
    HRESULT get_ProcessedRule(IKVBRule** rule) override { return processedRule.CopyTo(rule); }
    HRESULT put_ProcessedRule(IKVBRule* rule) override {
        processedRule = rule;
        return S_OK;
    }

    // The number the script left in Result; -1 when it is no number.
    LONG ResultNumber() const {
        vlm::Variant number;
        if (FAILED(VariantChangeType(number.Get(), result.Get(), 0, VT_I4)))
            return -1;
        return number->lVal;
    }

    vlm::Variant result;
    std::u16string subject;
    // Name and text pairs in the order they are searched; a test fills them directly, since
    // put_Header is not implemented.
    std::vector<std::pair<std::u16string, std::u16string>> headers;
    std::u16string account;
    ComPtr<IKVBSession> session;
    ComPtr<IKVBDataObject> full;
    // Set by a Subject put and cleared only when get_FullMessageObject makes a new object.
    bool changed = false;
    int parses = 0;
    ComPtr<IKVBRule> processedRule;
    // Borrowed and optional; without a log the message works the same but notes nothing.
    ExecuterTestLog* log = nullptr;

private:
    void Note(const std::string& text) {
        if (log)
            log->push_back(text);
    }
};

// Serves as an object to hand around and compare by identity; neither of its properties can be
// read or set.
class ExecuterTestSession final : public vlm::ComClass<ExecuterTestSession, vlm::DispatchImpl<IKVBSession>> {
public:
    HRESULT get_InternalFlags(LONG*) override { return E_NOTIMPL; }
    HRESULT put_InternalFlags(LONG) override { return E_NOTIMPL; }
};

// The calls a rule script makes of "debug".
struct IDebugTestCalls : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("0E5B3C21-6A7D-4F18-9C2B-5D4E3F2A1B01");
    virtual HRESULT StartRule(BSTR name, LONG kind) = 0;
    virtual HRESULT EndRule(BSTR name, LONG kind, LONG status) = 0;
    virtual HRESULT StartComponent(IDispatch* component) = 0;
    virtual HRESULT EndComponent(IDispatch* component, LONG status) = 0;

protected:
    // Protected and not virtual, so the object cannot be deleted through this interface; its
    // lifetime is left to Release.
    ~IDebugTestCalls() = default;
};

// Gives each method the name and dispatch id by which a late-bound call finds it. The
// specialisation has to come before the first class that uses DispatchImpl on this interface, as
// C++ does not allow specialising a template after it has been instantiated.
template <> struct vlm::DispatchTable<IDebugTestCalls> {
    static constexpr DispatchMember members[] = {
        DispMethod<&IDebugTestCalls::StartRule>("StartRule", 5),
        DispMethod<&IDebugTestCalls::EndRule>("EndRule", 6),
        DispMethod<&IDebugTestCalls::StartComponent>("StartComponent", 1),
        DispMethod<&IDebugTestCalls::EndComponent>("EndComponent", 2),
    };
};

// A debugger that notes the rule scripts' calls as "StartRule name kind", "EndRule name kind
// status", "StartComponent", "EndComponent status", and registers itself as "debug".
class ExecuterTestDebugger final
    : public vlm::ComClass<ExecuterTestDebugger, vlm::DispatchImpl<IDebugTestCalls>, IKVBDebugger,
                           IKVBUserInterface> {
public:
    using Calls = vlm::DispatchImpl<IDebugTestCalls>;
    // The class has more than one interface base, so the IDispatch methods are overridden here and
    // passed on to the DispatchImpl of IDebugTestCalls. A call by name then reaches the
    // rule-script table whichever base pointer it came through.
    HRESULT GetTypeInfoCount(UINT* count) override { return Calls::GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        return Calls::GetTypeInfo(index, lcid, info);
    }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        return Calls::GetIDsOfNames(iid, names, count, lcid, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override {
        return Calls::Invoke(id, iid, lcid, flags, params, result, excepInfo, argErr);
    }

    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) override {
        // Registers the interface that carries the rule-script calls; the cast also settles which
        // of the several IUnknown bases is meant.
        return engine->PutItemInfo(vlm::Bstr(u"debug").Get(), 6, static_cast<IDebugTestCalls*>(this),
                                   nullptr);
    }
    HRESULT StartRule(BSTR name, LONG kind) override {
        // StartRule with the name "Spam" and kind 2 is noted as "StartRule Spam 2"; a null name
        // shows as "(null)".
        return Note("StartRule " + AnsiOf(name) + " " + std::to_string(kind));
    }
    HRESULT EndRule(BSTR name, LONG kind, LONG status) override {
        return Note("EndRule " + AnsiOf(name) + " " + std::to_string(kind) + " " + std::to_string(status));
    }
    // The component is not noted, so tests can check the order and number of these calls but not
    // which object they were for.
    HRESULT StartComponent(IDispatch*) override { return Note("StartComponent"); }
    HRESULT EndComponent(IDispatch*, LONG status) override {
        return Note("EndComponent " + std::to_string(status));
    }

    HRESULT Configure(IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT GetIcon(HICON*) override { return E_NOTIMPL; }
    HRESULT GetCommandId(LONG*) override { return E_NOTIMPL; }
    HRESULT GetHelpPath(BSTR*) override { return E_NOTIMPL; }
    // The logging calls and Start and End succeed without a note, so they do not appear in calls.
    // The VARIANT output of the logging calls is not written.
    HRESULT WriteLog(BSTR, LONG, VARIANT*) override { return S_OK; }
    HRESULT get_LoggerPID(LONG*) override { return E_NOTIMPL; }
    HRESULT put_LoggerPID(LONG) override { return E_NOTIMPL; }
    HRESULT Start(BSTR) override { return S_OK; }
    HRESULT End() override { return S_OK; }
    HRESULT get_Strings(IKVBBSTRArray**) override { return E_NOTIMPL; }
    HRESULT WriteLog2(IDispatch*, BSTR, LONG, VARIANT*) override { return S_OK; }
    HRESULT get_ComponentID(LONG*) override { return E_NOTIMPL; }
    HRESULT put_ComponentID(LONG) override { return E_NOTIMPL; }
    HRESULT get_RuleID(LONG*) override { return E_NOTIMPL; }
    HRESULT put_RuleID(LONG) override { return E_NOTIMPL; }

    // Kept by the debugger itself and always filled, so its order relative to notes in a shared
    // log cannot be seen.
    ExecuterTestLog calls;

private:
    HRESULT Note(const std::string& text) {
        calls.push_back(text);
        return S_OK;
    }
};

// What an item and the host call of the global-variable array.
struct IVariablesTestCalls : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("0E5B3C21-6A7D-4F18-9C2B-5D4E3F2A1B02");
    // Both methods take the engine as a parameter, so one array can be registered with several
    // engines and removed from each separately.
    virtual HRESULT Register(IKVBScriptEngine* engine) = 0;
    virtual HRESULT UnRegister(IKVBScriptEngine* engine) = 0;

protected:
    ~IVariablesTestCalls() = default;
};

// Like the table for the debugger, this must stand before the class that uses DispatchImpl on the
// interface.
template <> struct vlm::DispatchTable<IVariablesTestCalls> {
    static constexpr DispatchMember members[] = {
        DispMethod<&IVariablesTestCalls::Register>("Register", 8),
        DispMethod<&IVariablesTestCalls::UnRegister>("UnRegister", 9),
    };
};

// Registers itself as "$_vlm_globals" and notes "Register" and "UnRegister".
class ExecuterTestVariables final
    : public vlm::ComClass<ExecuterTestVariables, vlm::DispatchImpl<IVariablesTestCalls>> {
public:
    HRESULT Register(IKVBScriptEngine* engine) override {
        // Noted before the engine is checked, so a call with a null engine leaves a note as well
        // and then fails with E_POINTER. With ExecuterTestEngine on the same log, "Register" is
        // followed by "Item|$_vlm_globals|6".
        Note("Register");
        return engine ? engine->PutItemInfo(vlm::Bstr(u"$_vlm_globals").Get(), 6,
                                            static_cast<IVariablesTestCalls*>(this), nullptr)
                      : E_POINTER;
    }
    HRESULT UnRegister(IKVBScriptEngine* engine) override {
        Note("UnRegister");
        // Puts the same name again with flags 0 and no object, which ExecuterTestEngine notes as
        // "Item|$_vlm_globals|0". The name must match the one used in Register.
        return engine ? engine->PutItemInfo(vlm::Bstr(u"$_vlm_globals").Get(), 0, nullptr, nullptr)
                      : E_POINTER;
    }

    // Borrowed and may be null, in which case nothing is noted.
    ExecuterTestLog* log = nullptr;

private:
    void Note(const std::string& text) {
        if (log)
            log->push_back(text);
    }
};

// Notes "Item|name|flags" and "Execute"; Execute runs the test's action (with the object registered
// as "message" now, if any) and answers its result. Code keeps what is put, and counts its reads.
class ExecuterTestEngine final
    : public vlm::ComClass<ExecuterTestEngine, vlm::DispatchImpl<IKVBScriptEngine>> {
public:
    using Action = std::function<HRESULT(IKVBMessage* message)>;

    HRESULT PutItemInfo(BSTR name, ULONG flags, IUnknown* object, ITypeInfo*) override {
        // Each put is noted, whatever its name, so registering the message gives "Item|message|6"
        // and removing it with flags 0 gives "Item|message|0".
        Note("Item|" + AnsiOf(name) + "|" + std::to_string(flags));
        if (AnsiOf(name) == "message") {
            // The old message is let go first, so flags 0 or a null object leaves none registered.
            // Items with other names do not touch it.
            message = nullptr;
            if (object && flags)
                QueryInterfaceTo(object, message);
        }
        return S_OK;
    }
    HRESULT Execute() override {
        // Noted before the action runs, so whatever the action causes to be noted comes after
        // "Execute" in the log.
        Note("Execute");
        // The action gets null when no message is registered and must allow for that. Without an
        // action the run counts as a success.
        return action ? action(message.Get()) : S_OK;
    }
    HRESULT get_Code(BSTR* out) override {
        // Counts reads through the property only; a test that looks at code directly does not
        // change the number.
        ++codeReads;
        *out = vlm::Bstr(code).Detach();
        return S_OK;
    }
    HRESULT put_Code(BSTR piece) override {
        // Appends rather than replaces: putting "a" and then "b" leaves "ab". A null piece has
        // length 0 and adds nothing. Nothing in this class empties code, so a test that needs a
        // fresh start must clear it itself.
        code += std::u16string_view(piece, SysStringLen(piece));
        return S_OK;
    }
    HRESULT get_Variable(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Variable(BSTR) override { return E_NOTIMPL; }
    HRESULT StartRule(BSTR) override { return E_NOTIMPL; }
    HRESULT EndRule() override { return E_NOTIMPL; }
    HRESULT get_Rule(BSTR*) override { return E_NOTIMPL; }
    HRESULT Prepare(const CLSID*, LONG) override { return E_NOTIMPL; }
    HRESULT ParseText() override { return E_NOTIMPL; }
    HRESULT InitNew() override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT put_Variable2(BSTR, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }

    Action action;
    // Holds a reference to the message until "message" is put again or the engine goes away.
    ComPtr<IKVBMessage> message;
    std::u16string code;
    int codeReads = 0;
    ExecuterTestLog* log = nullptr;

private:
    void Note(const std::string& text) {
        if (log)
            log->push_back(text);
    }
};

// An action setting the message's Result to value, as a rule script does.
inline ExecuterTestEngine::Action SetsResult(LONG value, HRESULT outcome = S_OK) {
    // Both values are captured by copy, so the action can be stored in an engine and run long
    // after this function has returned.
    return [value, outcome](IKVBMessage* message) {
        // The temporary variant lives until the end of the statement, and put_Result has made its
        // copy by then. Without a message the step is skipped and the outcome is returned all the
        // same. A failing outcome still leaves the value in Result, which lets a test combine a
        // set Result with a failed run.
        if (message)
            message->put_Result(*vlm::Variant(static_cast<int32_t>(value)).Get());
        return outcome;
    };
}
