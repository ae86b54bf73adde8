// What the debugger tests share: a logger that records its entries and raises the logger's events,
// a system object that names the logger's process id, a debug-event sink that records what it hears,
// and a script engine that keeps the items put.
#pragma once

#include "engine/Debugger.h"
#include "platform/win32/CodePage.h"

#include <string>
#include <vector>

inline std::string DebuggerTestText(BSTR text) {
    return text ? vlm::WideToAnsi(std::u16string_view(text, SysStringLen(text))) : "(null)";
}

// An offset as the records show it: the number, or "-" for anything that is not VT_I4.
inline std::string DebuggerTestOffset(const VARIANT& offset) {
    return offset.vt == VT_I4 ? std::to_string(offset.lVal) : "-";
}

struct DebuggerTestEntry {
    LONG type;
    LONG pid;
    std::string source;
    std::string text;
    bool offsetAsked;

    bool operator==(const DebuggerTestEntry&) const = default;
};

// Entry n (from 0) gets the offset 100 * (n + 1); every entry is raised as OnLogEvent(pid, type,
// offset). With findFails the container knows no connection point.
class DebuggerTestLogger final
    : public vlm::ComClass<DebuggerTestLogger, IKVBLogger, vlm::ConnectionPointContainerImpl<IKVBLogEvents>> {
public:
    HRESULT get_Filename(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Filename(BSTR) override { return E_NOTIMPL; }
    HRESULT Open() override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT Write(LONG type, LONG pid, BSTR source, BSTR text, VARIANT* pOffset) override {
        entries.push_back({type, pid, DebuggerTestText(source), DebuggerTestText(text), pOffset != nullptr});
        VARIANT offset;
        VariantInit(&offset);
        offset.vt = VT_I4;
        offset.lVal = static_cast<LONG>(100 * entries.size());
        if (pOffset)
            *pOffset = offset;
        Fire<IKVBLogEvents>([&](IKVBLogEvents* sink) { sink->OnLogEvent(pid, type, offset); });
        return E_FAIL; // the debugger ignores it
    }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
        if (findFails) {
            *out = nullptr;
            return CONNECT_E_NOCONNECTION;
        }
        return ConnectionPointContainerImpl::FindConnectionPoint(riid, out);
    }

    size_t Listeners() const { return Sinks<IKVBLogEvents>().size(); }

    std::vector<DebuggerTestEntry> entries;
    bool findFails = false;
};

// A logger that offers no events at all.
class DebuggerTestPlainLogger final : public vlm::ComClass<DebuggerTestPlainLogger, IKVBLogger> {
public:
    HRESULT get_Filename(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Filename(BSTR) override { return E_NOTIMPL; }
    HRESULT Open() override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT Write(LONG, LONG, BSTR, BSTR, VARIANT*) override {
        ++writes;
        return S_OK;
    }
    int writes = 0;
};

// LoggerPID 4711; the rest is E_NOTIMPL.
class DebuggerTestSystem final : public vlm::ComClass<DebuggerTestSystem, IKVBSystemObject> {
public:
    HRESULT get_LoggerPID(LONG* pid) override {
        *pid = 4711;
        return S_OK;
    }
    HRESULT get_CatchMessage(LONG*) override { return E_NOTIMPL; }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT get_Window(HWND*) override { return E_NOTIMPL; }
    HRESULT get_AccountNames(IKVBBSTRArray**) override { return E_NOTIMPL; }
    HRESULT GetValue(LONG, void*) override { return E_NOTIMPL; }
};

// Each event as "Name|arguments|offset"; a component shows as the name given to Name, "?" when it
// has none, "null" for none.
class DebuggerTestSink final : public vlm::ComClass<DebuggerTestSink, IKVBDebugEvents> {
public:
    HRESULT OnStartComponent(IDispatch* component, LONG rule, LONG number, VARIANT offset) override {
        return Note("StartComponent|" + Name(component) + "|" + Numbers({rule, number}), offset);
    }
    HRESULT OnEndComponent(IDispatch* component, LONG rule, LONG number, LONG status,
                           VARIANT offset) override {
        return Note("EndComponent|" + Name(component) + "|" + Numbers({rule, number, status}), offset);
    }
    HRESULT OnWriteLog(LONG rule, LONG number, LONG type, VARIANT offset) override {
        return Note("WriteLog|" + Numbers({rule, number, type}), offset);
    }
    HRESULT OnStartRule(LONG rule, LONG flags, VARIANT offset) override {
        return Note("StartRule|" + Numbers({rule, flags}), offset);
    }
    HRESULT OnEndRule(LONG rule, LONG flags, LONG status, VARIANT offset) override {
        return Note("EndRule|" + Numbers({rule, flags, status}), offset);
    }
    HRESULT OnStart(BSTR text, VARIANT offset) override {
        return Note("Start|" + DebuggerTestText(text), offset);
    }
    HRESULT OnEnd(BSTR line, VARIANT offset) override {
        return Note("End|" + DebuggerTestText(line), offset);
    }
    HRESULT OnLoggerEvent(LONG value, VARIANT data) override {
        return Note("LoggerEvent|" + std::to_string(value), data);
    }

    // Names a component by its identity.
    void Name(IUnknown* component, const std::string& name) {
        ComPtr<IUnknown> identity;
        QueryInterfaceTo(component, identity);
        names.emplace_back(identity.Get(), name);
    }

    std::vector<std::pair<IUnknown*, std::string>> names;
    std::vector<std::string> events;

private:
    HRESULT Note(const std::string& event, const VARIANT& offset) {
        events.push_back(event + "|" + DebuggerTestOffset(offset));
        return E_FAIL; // the debugger ignores it
    }
    std::string Name(IDispatch* component) const {
        if (!component)
            return "null";
        ComPtr<IUnknown> identity;
        QueryInterfaceTo(component, identity);
        for (const auto& [object, name] : names)
            if (object == identity.Get())
                return name;
        return "?";
    }
    static std::string Numbers(std::initializer_list<LONG> numbers) {
        std::string text;
        for (LONG n : numbers)
            text += (text.empty() ? "" : ",") + std::to_string(n);
        return text;
    }
};

// Keeps the last item put; everything else is E_NOTIMPL.
class DebuggerTestEngine final
    : public vlm::ComClass<DebuggerTestEngine, vlm::DispatchImpl<IKVBScriptEngine>> {
public:
    HRESULT PutItemInfo(BSTR itemName, ULONG itemFlags, IUnknown* itemObject, ITypeInfo* itemInfo) override {
        name = DebuggerTestText(itemName);
        flags = itemFlags;
        object = itemObject;
        info = itemInfo;
        return S_FALSE;
    }
    HRESULT Execute() override { return E_NOTIMPL; }
    HRESULT get_Code(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Code(BSTR) override { return E_NOTIMPL; }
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

    std::string name;
    ULONG flags = 0;
    IUnknown* object = nullptr; // borrowed, compared only
    ITypeInfo* info = nullptr;
};
