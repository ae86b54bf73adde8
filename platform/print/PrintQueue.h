// Handing a PDF to the print spooler (CUPS, through its lp client, which finds the server as every
// CUPS client does, CUPS_SERVER included). The printer is the user's default printer as the registry
// names it (the first field of "Device" under HKEY_CURRENT_USER\Software\Microsoft\Windows
// NT\CurrentVersion\Windows, "NAME,winspool,PORT"), else the spooler's own default.
#pragma once

#include "platform/com/HResult.h"

#include <chrono>
#include <string>

namespace vlm::print {

inline constexpr const char* kWindowsSettingsKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";

struct SpoolOptions {
    std::string program = "/usr/bin/lp";
    // The client waits for the server's answer; a server that never answers must not hold the rule.
    std::chrono::milliseconds timeLimit{60'000};
};

struct SpoolOutcome {
    // S_OK; HRESULT_FROM_WIN32 of ERROR_FILE_NOT_FOUND (no client) or ERROR_TIMEOUT; E_FAIL when the
    // spooler refused the job (no such printer, no server).
    HRESULT hr = S_OK;
    std::string problem;
    // The spooler's answer on success ("request id is ...").
    std::string answer;
};

// The printer the registry names; empty for the spooler's default.
std::string DefaultPrinterName();

SpoolOutcome SubmitPdf(const std::string& pdfPath, const std::string& title, const std::string& workFolder,
                       const SpoolOptions& options = SpoolOptions());

} // namespace vlm::print
