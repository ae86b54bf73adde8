// The host's side of the system at run time: the registrator chain, the logger, the system object
// and the script thread, built in the order the libraries rely on and torn down in reverse.
//
// Start:
//   1. the logger (opened) and the system object;
//   2. the script thread, whose window the system object hands out from then on;
//   3. the system registrator, with the logger advised under IKVBLogger and the system object under
//      IKVBSystemObject, so that every library's request for them by interface id finds them, and
//      the host registrator listed first, so that a library's request for a class the host serves
//      (the script engine object) finds it;
//   4. the script executer's requests served on the script thread (ExecuterHost.h);
//   5. each library named under HKLM\Software\Orvane\Velmora\Modules: a stand-in for it
//      (DeferredModule.h) is given the system registrator as its parent and appended to the system
//      registrator's list, in the order the registry lists the values. The library is loaded and its
//      module registrator created by the class id the value holds only when a class it serves is first
//      asked for, or when the class registry loads it for an object made by class id; a library loaded
//      already is linked at once.
// A value that holds no registered class id is left out with an entry in the log (type 2, source
// "Host"), and so is a library that cannot be loaded or linked, when it is first needed; the others
// still form the chain.
//
// While started, the host's own framework code (its KVBLogMessage, used by the script engine object
// for failures in other languages' code) reaches the same logger and system object as the libraries.
//
// Stop undoes it: the executer's requests are no longer served, the system registrator lets its module
// registrators go, each module registrator loses its parent, the host objects are unadvised, the script
// thread ends, the log is closed and everything is released. The libraries stay loaded; objects they still
// hold keep working without a host. Stop runs at destruction too; Start after Stop builds everything anew.
#pragma once

#include "framework/host/HostServices.h"
#include "framework/registration/Registrator.h"
#include "host/runtime/DeferredModule.h"
#include "host/runtime/Logger.h"
#include "host/runtime/SystemObject.h"
#include "host/script/ExecuterHost.h"
#include "host/script/HostRegistrator.h"
#include "host/script/ScriptThread.h"
#include "platform/com/ClassRegistry.h"

#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

namespace vlm {

class HostRuntime {
public:
    struct LinkedModule {
        std::string name;                    // its value name under Modules
        ComPtr<IKVBRegistrator> registrator; // its stand-in in the chain (DeferredModule.h)
    };

    HostRuntime() = default;
    ~HostRuntime();
    HostRuntime(const HostRuntime&) = delete;
    HostRuntime& operator=(const HostRuntime&) = delete;

    // S_FALSE when started already; the failure of a step that the host cannot do without (an object,
    // the script thread, an advise), with everything built so far torn down again.
    HRESULT Start();
    void Stop();

    // Null while not started.
    IKVBRegistrator* SystemRegistrator() const { return system_.Get(); }
    CKVBLogger* Logger() const { return logger_.Get(); }
    // After Start: has the log's write failures, and its recovery, told on err after "velmora COMMAND: "
    // until Stop (CKVBLogger::SetFailureReport).
    void ReportLogFailures(std::ostream& err, const std::string& command);
    CKVBSystemObject* SystemObject() const { return systemObject_.Get(); }
    // Handlers may be plugged in before Start as well as after.
    ScriptThread& Thread() { return thread_; }
    // Null while not started.
    CKVBHostRegistrator* HostRegistrator() const { return hostRegistrator_.Get(); }
    // Its rule-set reader may be set before Start as well as after (while no executer calls).
    ExecuterHost& Executer() { return executer_; }
    // The libraries in the chain, in list order.
    const std::vector<LinkedModule>& Modules() const { return modules_; }

private:
    HRESULT Advise(REFIID iid, IUnknown* sink);
    static HRESULT LookUpService(REFIID iid, IUnknown** out);
    static void LibraryLoaded(const std::string& path);
    void LinkModules();
    void Log(const std::string& text);

    ComPtr<CKVBLogger> logger_;
    ComPtr<CKVBSystemObject> systemObject_;
    ScriptThread thread_;
    ComPtr<IKVBRegistrator> system_;
    ComPtr<CKVBHostRegistrator> hostRegistrator_;
    ExecuterHost executer_;
    std::vector<LONG> cookies_;
    std::vector<LinkedModule> modules_;
    std::mutex deferredMutex_; // the class registry reports loads from any thread
    std::vector<ComPtr<CKVBDeferredModule>> deferred_;
    vlm::HostServiceLookup previousLookup_ = nullptr;
    vlm::LibraryLoadListener previousLoadListener_ = nullptr;
    bool lookupInstalled_ = false;
};

} // namespace vlm
