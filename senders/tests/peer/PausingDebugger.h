// A recording debugger that holds the caller for a while at the first record beginning with a given
// text: a dialogue traced by it is busy there, as a client between reading a reply and writing its
// next command is, while the peer's next bytes arrive.
#pragma once

#include "engine/tests/DebuggerTestObjects.h"
#include "framework/tests/TestDebuggerBase.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

class PausingDebugger final : public TestDebuggerBase<PausingDebugger> {
public:
    HRESULT WriteLog(BSTR text, LONG, VARIANT*) override {
        lines.push_back(DebuggerTestText(text));
        if (!paused && lines.back().starts_with(pauseAt)) {
            paused = true;
            std::this_thread::sleep_for(pause);
        }
        return S_OK;
    }

    std::string pauseAt;
    std::chrono::milliseconds pause{500};
    bool paused = false;
    std::vector<std::string> lines;
};
