// The host's logger and system object as the account pages reach them, keeping every log entry as
// "type source: text", and a scope that serves them (or not) as the host's services.
#pragma once

#include "framework/host/HostInterfaces.h"
#include "framework/host/HostServices.h"
#include "platform/atl/ComClass.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

#include <string>
#include <vector>

// Lets a test see what the account pages write to the host's log. ScopedHostLog creates the logger
// and the system object and installs Lookup as the host's service lookup, so code asking the host
// for either interface gets these. Write then stores each entry, and the test reads lines and
// lastPid from the scope's logger.
class FakeLogger final : public vlm::ComClass<FakeLogger, IKVBLogger> {
public:
    HRESULT get_Filename(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Filename(BSTR) override { return E_NOTIMPL; }
    HRESULT Open() override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT Write(LONG type, LONG pid, BSTR source, BSTR text, VARIANT*) override {
        // Only the latest pid is kept, and the VARIANT argument is ignored.
        lastPid = pid;
        lines.push_back(std::to_string(type) + " " + Ansi(source) + ": " + Ansi(text));
        return S_OK;
    }

    std::vector<std::string> lines;
    LONG lastPid = 0;

private:
    static std::string Ansi(BSTR text) {
        // A null string becomes "(null)", so a test can tell it from an empty one.
        return text ? vlm::WideToAnsi(std::u16string_view(text)) : "(null)";
    }
};

class FakeSystemObject final : public vlm::ComClass<FakeSystemObject, IKVBSystemObject> {
public:
    // A fixed value a test can compare with the logger's lastPid, to see that the pid came from
    // the system object.
    static constexpr LONG kPid = 41;
    HRESULT get_LoggerPID(LONG* pid) override {
        *pid = kPid;
        return S_OK;
    }
    HRESULT get_CatchMessage(LONG*) override { return E_NOTIMPL; }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT get_Window(HWND*) override { return E_NOTIMPL; }
    HRESULT get_AccountNames(IKVBBSTRArray**) override { return E_NOTIMPL; }
    HRESULT GetValue(LONG, void*) override { return E_NOTIMPL; }
};

// While it lives the host offers the logger and the system object, each only when asked to.
class ScopedHostLog {
public:
    ScopedHostLog(bool withLogger, bool withSystem) {
        vlm::CreateObject(logger);
        vlm::CreateObject(system);
        current_ = this;
        withLogger_ = withLogger;
        withSystem_ = withSystem;
        // Installed last, when the objects and both flags that Lookup reads are set.
        previous_ = vlm::SetHostServiceLookup(&Lookup);
    }
    ~ScopedHostLog() {
        // Puts back the lookup that was in place before, so later tests do not reach this scope's
        // objects.
        vlm::SetHostServiceLookup(previous_);
        current_ = nullptr;
    }
    // A copy would restore the lookup a second time when it ends.
    ScopedHostLog(const ScopedHostLog&) = delete;
    ScopedHostLog& operator=(const ScopedHostLog&) = delete;

    ComPtr<FakeLogger> logger;
    ComPtr<FakeSystemObject> system;

private:
    static HRESULT Lookup(REFIID iid, IUnknown** out) {
        *out = nullptr;
        // The result is nulled first, so a refused request leaves no stale pointer behind.
        if (!current_)
            return E_NOINTERFACE;
        if (iid == uuidof<IKVBLogger>() && current_->withLogger_)
            return current_->logger->QueryInterface(iid, reinterpret_cast<void**>(out));
        if (iid == uuidof<IKVBSystemObject>() && current_->withSystem_)
            return current_->system->QueryInterface(iid, reinterpret_cast<void**>(out));
        return E_NOINTERFACE;
    }

    // Lookup is static and finds its scope through this one pointer, so only one scope may live at
    // a time.
    static inline ScopedHostLog* current_ = nullptr;
    bool withLogger_ = false;
    bool withSystem_ = false;
    vlm::HostServiceLookup previous_ = nullptr;
};
