// Prints the lines of a debug run as the debugger writes them: every line raises OnWriteLog (marker
// lines raise their own event as well) with the logger's offset of the entry just written, which is
// read back from the log and its description printed on a line of its own.
#pragma once

#include "framework/interfaces/DebuggerInterface.h"
#include "platform/atl/ComClass.h"

#include <mutex>
#include <ostream>
#include <string>

class CDebugLinePrinter final : public vlm::ComClass<CDebugLinePrinter, IKVBDebugEvents> {
public:
    void Print(std::ostream& out, std::string logPath);

    HRESULT OnStartComponent(IDispatch*, LONG, LONG, VARIANT) override { return S_OK; }
    HRESULT OnEndComponent(IDispatch*, LONG, LONG, LONG, VARIANT) override { return S_OK; }
    HRESULT OnWriteLog(LONG, LONG, LONG, VARIANT offset) override { return Line(offset); }
    HRESULT OnStartRule(LONG, LONG, VARIANT) override { return S_OK; }
    HRESULT OnEndRule(LONG, LONG, LONG, VARIANT) override { return S_OK; }
    HRESULT OnStart(BSTR, VARIANT) override { return S_OK; }
    HRESULT OnEnd(BSTR, VARIANT) override { return S_OK; }
    HRESULT OnLoggerEvent(LONG, VARIANT) override { return S_OK; }

private:
    HRESULT Line(const VARIANT& offset);

    std::mutex mutex_;
    std::ostream* out_ = nullptr;
    std::string logPath_;
};
