// HTML to PDF by headless Chromium, cut off from every network: the document comes from a
// DocumentServer on loopback; every other address goes to a proxy that is a loopback port bound but not
// listening (so each connection is refused at once), loopback included; names resolve to nothing;
// background, update and sync traffic is off. The profile is a fresh folder inside the caller's work
// folder. The run is limited in time: when the limit passes the renderer and its helpers are killed.
#pragma once

#include "platform/com/HResult.h"

#include <chrono>
#include <string>

namespace vlm::print {

struct RenderOptions {
    // The renderer's path.
    std::string program = "/usr/bin/chromium";
    std::chrono::milliseconds timeLimit{120'000};
};

// The process's options: VELMORA_PRINT_RENDERER names the program and VELMORA_PRINT_TIME_LIMIT the
// limit in seconds (1 to 3600), read once.
const RenderOptions& DefaultRenderOptions();

struct RenderOutcome {
    // S_OK, or HRESULT_FROM_WIN32 of ERROR_FILE_NOT_FOUND (no renderer), ERROR_TIMEOUT (the limit
    // passed) or ERROR_INVALID_DATA (it wrote no PDF), or E_FAIL (no document server).
    HRESULT hr = S_OK;
    // What went wrong, for the log; empty on success.
    std::string problem;
};

// Renders html (UTF-8) into pdfPath, using workFolder (which must exist) for the profile and the
// renderer's output.
RenderOutcome RenderHtmlToPdf(const std::string& html, const std::string& workFolder,
                              const std::string& pdfPath, const RenderOptions& options);

} // namespace vlm::print
