/*
 * Finds the user's default printer in the registry and runs the spooler client on a PDF. SubmitPdf
 * builds the client's arguments, gives the run a log file in the work folder and turns the outcome
 * into an HRESULT, with a problem text or the client's answer taken from the end of that log.
 */
#include "platform/print/PrintQueue.h"

#include "platform/print/ChildRun.h"
#include "platform/win32/Registry.h"

namespace vlm::print {
namespace {

// A printer name with its driver and port fits many times over.
constexpr DWORD kDeviceValueBytes = 1024;

} // namespace

std::string DefaultPrinterName() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kWindowsSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::string();
    char data[kDeviceValueBytes];
    DWORD size = sizeof data - 1;
    DWORD type = REG_NONE;
    std::string device;
    if (RegQueryValueExA(key, "Device", nullptr, &type, reinterpret_cast<LPBYTE>(data), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        data[size] = '\0';
        device = data;
    }
    RegCloseKey(key);
    // Keeps what stands before the first comma: "Office,winspool,Ne01:" gives "Office". Without a
    // comma find returns npos and the whole text stays.
    return device.substr(0, device.find(','));
}

SpoolOutcome SubmitPdf(const std::string& pdfPath, const std::string& title, const std::string& workFolder,
                       const SpoolOptions& options) {
    std::vector<std::string> arguments = {options.program};
    if (const std::string printer = DefaultPrinterName(); !printer.empty())
        arguments.insert(arguments.end(), {"-d", printer});
    // The "--" ends the options, so a path that begins with a dash is still taken as a file.
    arguments.insert(arguments.end(), {"-t", title, "--", pdfPath});
    const std::string log = workFolder + "/spooler.log";
    const ChildOutcome run = RunChild(arguments, log, options.timeLimit);
    SpoolOutcome outcome;
    if (!run.started) {
        outcome.hr = HRESULT_FROM_WIN32(run.error);
        outcome.problem = "cannot start " + options.program;
    } else if (run.timedOut) {
        outcome.hr = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        outcome.problem = "the print spooler did not answer in time";
    } else if (run.exitCode != 0) {
        // The exit code is looked at only after the child is known to have started and ended in
        // time.
        outcome.hr = E_FAIL;
        outcome.problem = LastLines(log, 2);
        if (outcome.problem.empty())
            outcome.problem = "the print spooler refused the job";
    } else {
        outcome.answer = LastLines(log, 1);
    }
    return outcome;
}

} // namespace vlm::print
