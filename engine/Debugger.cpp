/*
 * Turns the brackets of a run, its rules and its components into numbered trace lines and events.
 * The Start and End methods set the current numbers, then pass a mark through WriteMark to
 * WriteLine, which sends it to the logger, the debug file and the sinks and returns the logger's
 * offset for the event that follows. The numbers are shared state that tags each of these lines,
 * so calls must nest: Start, StartRule, StartComponent, EndComponent, EndRule, End. Events coming
 * from the logger take a separate path, through the relay to OnLogEvent.
 */
#include "engine/Debugger.h"

#include "framework/holders/BSTRArrayInterface.h"
#include "framework/host/HostServices.h"
#include "framework/host/TraceFile.h"
#include "framework/layers/ComponentInterface.h"
#include "framework/layers/DebugSupport.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/registration/Settings.h"
#include "framework/text/BstrText.h"
#include "platform/win32/CodePage.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {

constexpr char kSourceName[] = "Debugger";

// Shared by every debugger of the process: one line of the debug file is written under it.
std::mutex& DebugFileLock() {
    static std::mutex lock;
    return lock;
}

vlm::Bstr SourceTag(LONG ruleNumber, LONG componentNumber) {
    // Rule 2 and component 3 give "Debugger:0002:0003"; a number above 9999 simply takes more
    // digits.
    char tag[256];
    std::snprintf(tag, sizeof tag, "%s:%04d:%04d", kSourceName, static_cast<int>(ruleNumber),
                  static_cast<int>(componentNumber));
    return KVBBstrText(tag);
}

// A null BSTR reads as empty text. The length comes from the BSTR itself, so embedded null
// characters stay in the view.
std::u16string_view View(BSTR text) {
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

vlm::Bstr RenderTitleOf(IKVBComponent* descriptor) {
    vlm::Bstr title;
    descriptor->get_RenderTitle(title.ReleaseAndGetAddressOf());
    return title;
}

} // namespace

HRESULT CKVBDebugger::FinalConstruct() {
    logger_ = vlm::QueryHostService<IKVBLogger>();
    KVBCreateSystemInstance(CLSID_KVBBSTRArray, IID_PPV_ARGS(strings_.ReleaseAndGetAddressOf()));
    ComPtr<IConnectionPointContainer> container;
    // Without a logger, or with one that has no connection points, creation still succeeds; relay_
    // and adviseCookie_ then stay empty, which FinalRelease checks for.
    if (!logger_ || FAILED(logger_.As(container)))
        return S_OK;
    HRESULT hr = container->FindConnectionPoint(IKVBLogEvents::iid, loggerPoint_.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    if (!loggerPoint_)
        return E_POINTER;
    hr = vlm::CreateObject(relay_, static_cast<IKVBLogEvents*>(this));
    if (FAILED(hr))
        return hr;
    return loggerPoint_->Advise(static_cast<IKVBLogEvents*>(relay_.Get()), &adviseCookie_);
}

void CKVBDebugger::FinalRelease() {
    // The advise is taken back first, while the connection point is still held, and only then is
    // the relay cut off from this object. A cookie of 0 means there is no advise to take back.
    if (loggerPoint_ && adviseCookie_)
        loggerPoint_->Unadvise(adviseCookie_);
    if (relay_)
        relay_->Detach();
    relay_ = nullptr;
    loggerPoint_ = nullptr;
    logger_ = nullptr;
    strings_ = nullptr;
}

vlm::Variant CKVBDebugger::WriteLine(BSTR text, LONG type) {
    // Recorded for EndComponent, which then ends this component as failed. Number 0 means that no
    // component has started in the rule, so such an error is charged to none.
    if (type == kKVBLogError && componentNumber_ > 0)
        failedComponents_.insert(componentNumber_);
    vlm::Variant offset;
    // The logger comes first because its Write fills the offset that the sinks and the caller
    // receive.
    if (logger_)
        logger_->Write(type, loggerPid_, SourceTag(ruleNumber_, componentNumber_).Get(), text, offset.Get());
    const std::string& debugFile = vlm::Settings().debugFile;
    if (!debugFile.empty())
        KVBAppendLogLine(debugFile.c_str(), vlm::WideToAnsi(View(text)).c_str(), &DebugFileLock());
    // Copied before firing, so a sink that calls back into the debugger and moves the numbers does
    // not change what the next sink is told.
    const LONG ruleNumber = ruleNumber_;
    const LONG componentNumber = componentNumber_;
    Fire<IKVBDebugEvents>(
        [&](IKVBDebugEvents* sink) { sink->OnWriteLog(ruleNumber, componentNumber, type, *offset.Get()); });
    return offset;
}

vlm::Variant CKVBDebugger::WriteMark(std::u16string_view name, std::u16string_view rest, LONG type) {
    std::u16string line = u"-----[";
    line.append(name).append(u"]").append(rest);
    return WriteLine(vlm::Bstr(line).Get(), type);
}

HRESULT CKVBDebugger::WriteLog(BSTR bstrData, LONG lFlags, VARIANT* pOffset) {
    // Null text writes no line and leaves *pOffset untouched.
    if (!bstrData)
        return S_OK;
    vlm::Variant offset = WriteLine(bstrData, lFlags);
    if (pOffset)
        offset.CopyTo(pOffset);
    return S_OK;
}

HRESULT CKVBDebugger::WriteLog2(IDispatch* pDispatch, BSTR bstrData, LONG lFlags, VARIANT* pOffset) {
    // The component's own number stands in for the current one during this line only. If component
    // 1 writes while 2 is current, the line is tagged 1, an error counts against 1, and the
    // current number then returns to 2. An object without IKVBDebugSupport writes under the
    // current number.
    const LONG remembered = componentNumber_;
    ComPtr<IKVBDebugSupport> support;
    if (pDispatch && SUCCEEDED(QueryInterfaceTo(pDispatch, support)))
        support->get_ComponentID(&componentNumber_);
    WriteLog(bstrData, lFlags, pOffset);
    componentNumber_ = remembered;
    return S_OK;
}

HRESULT CKVBDebugger::StartComponent(IDispatch* pDispatch) {
    // Advances even for a null pDispatch, so each call uses up one number.
    ++componentNumber_;
    vlm::Variant offset;
    if (pDispatch) {
        ComPtr<IKVBDebugSupport> support;
        if (SUCCEEDED(QueryInterfaceTo(pDispatch, support))) {
            support->put_Debugger(static_cast<IKVBDebugger*>(this));
            support->put_ComponentID(componentNumber_);
        }
        // An object that is no IKVBComponent has no title to show: no mark is written, and the
        // event below still fires with an empty offset.
        ComPtr<IKVBComponent> descriptor;
        if (SUCCEEDED(QueryInterfaceTo(pDispatch, descriptor)))
            offset =
                WriteMark(RenderTitleOf(descriptor.Get()).View(), u" Start component-----", kKVBLogPlain);
    }
    const LONG ruleNumber = ruleNumber_;
    const LONG componentNumber = componentNumber_;
    Fire<IKVBDebugEvents>([&](IKVBDebugEvents* sink) {
        sink->OnStartComponent(pDispatch, ruleNumber, componentNumber, *offset.Get());
    });
    return S_OK;
}

HRESULT CKVBDebugger::EndComponent(IDispatch* pDispatch, LONG bStatus) {
    // Restored at the end so that nested components keep counting. With 1 and 2 started, ending 1
    // tags its mark with 1 and goes back to 2, and the next start gets 3.
    const LONG remembered = componentNumber_;
    vlm::Variant offset;
    if (pDispatch) {
        ComPtr<IKVBDebugSupport> support;
        if (SUCCEEDED(QueryInterfaceTo(pDispatch, support))) {
            support->ReleaseDebugger();
            support->get_ComponentID(&componentNumber_);
        }
        // Checked before the mark is written, since a failed mark is itself an error line and puts
        // the component into this set.
        if (failedComponents_.contains(componentNumber_))
            bStatus = 0;
        ComPtr<IKVBComponent> descriptor;
        if (SUCCEEDED(QueryInterfaceTo(pDispatch, descriptor)))
            offset = WriteMark(RenderTitleOf(descriptor.Get()).View(),
                               bStatus ? u" Succeeded-----" : u" Failed-----",
                               bStatus ? kKVBLogPlain : kKVBLogError);
    }
    const LONG ruleNumber = ruleNumber_;
    const LONG componentNumber = componentNumber_;
    Fire<IKVBDebugEvents>([&](IKVBDebugEvents* sink) {
        sink->OnEndComponent(pDispatch, ruleNumber, componentNumber, bStatus, *offset.Get());
    });
    componentNumber_ = remembered;
    return S_OK;
}

HRESULT CKVBDebugger::StartRule(BSTR bstrName, LONG lFlags) {
    // Steps of 2 leave room for the phase in the lowest bit: from 0, a filtering start gets 2 and
    // an executing start after it gets 5 (4 + 1).
    ruleCounter_ += 2;
    block_ = false;
    componentNumber_ = 0;
    // Component numbers restart with each rule, so failures left from the previous rule would hit
    // unrelated components.
    failedComponents_.clear();
    ruleName_ = vlm::Bstr(View(bstrName));
    // The switch below sees -1 as 15 and takes its default branch, so the rule number has to be
    // set here.
    if (lFlags == -1) {
        block_ = true;
        ruleNumber_ = ruleCounter_;
    }
    std::u16string rest;
    // Only the low four bits choose the phase; the sinks receive lFlags whole.
    switch (lFlags & 0xF) {
    case 0:
        ruleNumber_ = ruleCounter_;
        rest = u" Filtering";
        break;
    case 1:
        ruleNumber_ = ruleCounter_ + 1;
        rest = u" Executing";
        break;
    case 2:
        ruleNumber_ = ruleCounter_;
        break;
    default:
        break;
    }
    rest += u" start-----";
    vlm::Variant offset = WriteMark(View(bstrName), rest, kKVBLogRule);
    const LONG ruleNumber = ruleNumber_;
    Fire<IKVBDebugEvents>(
        [&](IKVBDebugEvents* sink) { sink->OnStartRule(ruleNumber, lFlags, *offset.Get()); });
    return S_OK;
}

HRESULT CKVBDebugger::EndRule(BSTR bstrName, LONG lFlags, LONG bStatus) {
    if (!bstrName && lFlags == -1) {
        block_ = true;
        return S_OK;
    }
    // Inside a block the mark carries the last component's number, and -2 ends the block's
    // numbering silently. Outside one, -2 is an ordinary end whose low bits, 14, add no phase
    // word.
    if (block_) {
        if (lFlags == -2) {
            ruleNumber_ = 0;
            componentNumber_ = 0;
            return S_OK;
        }
    } else {
        componentNumber_ = 0;
    }
    std::u16string rest;
    if (lFlags != -1) {
        if ((lFlags & 0xF) == 0)
            rest = u" Filtering";
        else if ((lFlags & 0xF) == 1)
            rest = u" Executing";
    }
    rest += bStatus ? u" succeeded-----" : u" failed-----";
    // A null or empty name falls back to the one remembered by StartRule.
    const std::u16string_view name = SysStringLen(bstrName) ? View(bstrName) : ruleName_.View();
    vlm::Variant offset = WriteMark(name, rest, bStatus ? kKVBLogRule : kKVBLogRuleFailed);
    const LONG ruleNumber = ruleNumber_;
    Fire<IKVBDebugEvents>(
        [&](IKVBDebugEvents* sink) { sink->OnEndRule(ruleNumber, lFlags, bStatus, *offset.Get()); });
    // An end with -1 keeps the name and number, so a later EndRule can still use them.
    if (lFlags != -1) {
        ruleName_ = vlm::Bstr();
        ruleNumber_ = 0;
    }
    return S_OK;
}

HRESULT CKVBDebugger::Start(BSTR bstrData) {
    // Cleared before the start mark is written, so that the mark is tagged with rule 0 and
    // component 0.
    componentNumber_ = 0;
    failedComponents_.clear();
    ruleCounter_ = 0;
    ruleNumber_ = 0;
    if (strings_)
        strings_->Clear();
    startText_ = vlm::Bstr(View(bstrData));
    if (logger_)
        logger_->Write(kKVBLogStart, loggerPid_, nullptr, nullptr, nullptr);
    vlm::Variant offset = WriteMark(View(bstrData), u" Started", kKVBLogPlain);
    Fire<IKVBDebugEvents>([&](IKVBDebugEvents* sink) { sink->OnStart(bstrData, *offset.Get()); });
    return S_OK;
}

HRESULT CKVBDebugger::End() {
    componentNumber_ = 0;
    ruleCounter_ = 0;
    ruleNumber_ = 0;
    block_ = false;
    // Without a start text no status line or OnEnd event follows, though the numbers are already
    // reset.
    if (startText_.Empty())
        return S_OK;
    std::u16string text = u"-----";
    text.append(startText_.View()).append(u" Debug status-----");
    vlm::Bstr line(text);
    vlm::Variant offset = WriteLine(line.Get(), kKVBLogPlain);
    Fire<IKVBDebugEvents>([&](IKVBDebugEvents* sink) { sink->OnEnd(line.Get(), *offset.Get()); });
    return S_OK;
}

HRESULT CKVBDebugger::get_LoggerPID(LONG* pid) {
    if (!pid)
        return E_POINTER;
    *pid = loggerPid_;
    return S_OK;
}

HRESULT CKVBDebugger::put_LoggerPID(LONG pid) {
    loggerPid_ = pid;
    return S_OK;
}

HRESULT CKVBDebugger::get_Strings(IKVBBSTRArray** strings) {
    if (!strings)
        return E_POINTER;
    *strings = ComPtr<IKVBBSTRArray>(strings_).Detach();
    return S_OK;
}

HRESULT CKVBDebugger::get_ComponentID(LONG* id) {
    if (!id)
        return E_POINTER;
    *id = componentIdProperty_;
    return S_OK;
}

HRESULT CKVBDebugger::put_ComponentID(LONG id) {
    // Kept apart from componentNumber_, so setting it does not renumber any trace line.
    componentIdProperty_ = id;
    return S_OK;
}

HRESULT CKVBDebugger::get_RuleID(LONG* id) {
    if (!id)
        return E_POINTER;
    *id = ruleIdProperty_;
    return S_OK;
}

HRESULT CKVBDebugger::put_RuleID(LONG id) {
    ruleIdProperty_ = id;
    return S_OK;
}

HRESULT CKVBDebugger::OnLogEvent(LONG processId, LONG value, VARIANT data) {
    // Events of other process ids are dropped here.
    if (processId == loggerPid_)
        Fire<IKVBDebugEvents>([&](IKVBDebugEvents* sink) { sink->OnLoggerEvent(value, data); });
    return S_OK;
}

HRESULT CKVBDebugger::GenerateScript(IKVBScriptEngine* engine, LONG) {
    if (!engine)
        return E_POINTER;
    ComPtr<ITypeInfo> info;
    GetTypeInfo(0, 0, info.ReleaseAndGetAddressOf());
    return engine->PutItemInfo(vlm::Bstr(u"debug").Get(), 6, static_cast<IKVBDebugger*>(this), info.Get());
}

HRESULT CKVBDebugger::Configure(IUnknown*, LONG*) {
    return E_NOTIMPL;
}

HRESULT CKVBDebugger::Close() {
    return E_NOTIMPL;
}

HRESULT CKVBDebugger::GetIcon(HICON*) {
    return E_NOTIMPL;
}

HRESULT CKVBDebugger::GetCommandId(LONG*) {
    return E_NOTIMPL;
}

HRESULT CKVBDebugger::GetHelpPath(BSTR*) {
    return E_NOTIMPL;
}
