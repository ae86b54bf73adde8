// Prints the lines of a debug run as the debugger writes them: each event names the logger's entry
// just written, which is read back from the log and its description printed on a line of its own.
#pragma once

#include "framework/DebuggerInterface.h"
#include "platform/atl/ComClass.h"

#include <mutex>
#include <ostream>
#include <string>

class CDebugLinePrinter final : public vlm::ComClass<CDebugLinePrinter, IKVBDebugEvents> {
public:
    void Print(std::ostream& out, std::string logPath);

    HRESULT OnStartComponent(IDispatch*, LONG, LONG, VARIANT offset) override { return Line(offset); }
    HRESULT OnEndComponent(IDispatch*, LONG, LONG, LONG, VARIANT offset) override { return Line(offset); }
    HRESULT OnWriteLog(LONG, LONG, LONG, VARIANT offset) override { return Line(offset); }
    HRESULT OnStartRule(LONG, LONG, VARIANT offset) override { return Line(offset); }
    HRESULT OnEndRule(LONG, LONG, LONG, VARIANT offset) override { return Line(offset); }
    HRESULT OnStart(BSTR, VARIANT offset) override { return Line(offset); }
    HRESULT OnEnd(BSTR, VARIANT offset) override { return Line(offset); }
    HRESULT OnLoggerEvent(LONG, VARIANT) override { return S_OK; }

private:
    HRESULT Line(const VARIANT& offset);

    std::mutex mutex_;
    std::ostream* out_ = nullptr;
    std::string logPath_;
};
