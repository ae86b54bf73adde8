// CKVBHTTPManager: the HTTP download engine's worker thread. It owns one libcurl multi handle and the
// sessions (HTTPSession.h) of its run; its owner hands it requests through four call slots (0 quit,
// 1 AddUrl, 2 Start, 3 StopAll), each of which returns once the thread has carried it out.
//
// Modes: 0 stopped (at creation and after StopAll), 1 running, 2 running without the session cap.
// AddUrl starts a session for the record at once; while the mode is 1 and 50 sessions are live, the
// record is kept unstarted instead (empty status, no document). Transfers make progress only while the
// mode is not 0, so requests made before Start are all served before any download moves, and at most
// limits.transfers of them are on the wire at once, the others waiting their turn. A session that ends
// while running leaves the live list; when the last one leaves, the done event is set, so the owner's
// wait ends at once. StopAll stops what is live (HTTPSession.h, Stop), moves its records to the URL list,
// sets the mode to 0 and the done event.
//
// A wait of the thread's loop that fails is logged once to the host's logger, and the loop ends as on
// quit; requests made after that return at once.
//
// Without libcurl (CurlLibrary.h) the manager logs why to the host's logger when it is made, and every
// record it is handed ends at once as a failed transfer does: the load failure text with
// kKVBHTTPDownloadFailure and an empty document.
#pragma once

#include "framework/host/HostCallSlot.h"
#include "output/CurlLibrary.h"
#include "output/HTTPLimits.h"
#include "output/HTTPSession.h"
#include "output/HTTPUrl.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <vector>

using KVBHTTPWaitFunction = DWORD (*)(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

class CKVBHTTPManager {
public:
    enum Slot { kQuit, kAddUrl, kStart, kStopAll, kSlotCount };

    // wait is the loop's wait for its request events (a test makes it fail); curl outlives the manager.
    explicit CKVBHTTPManager(const KVBHTTPLimits& limits = {},
                             KVBHTTPWaitFunction wait = &WaitForMultipleObjects,
                             const KVBCurlLibrary& curl = KVBCurl());
    // Ends the thread when StopThread was not called.
    ~CKVBHTTPManager();
    CKVBHTTPManager(const CKVBHTTPManager&) = delete;
    CKVBHTTPManager& operator=(const CKVBHTTPManager&) = delete;

    // Creates the thread suspended and resumes it; false when it cannot be made.
    bool CreateThread();
    // Ends the thread (the exit step stops and drops every session) and waits for it.
    void StopThread();

    // The owner's requests, through the call slots.
    void AddUrl(const KVBHTTPUrlPtr& url);
    void Start();
    void StopAll();

    // Running without the session cap (mode 2), before or after Start.
    void SetMode2();
    // 1 when no session is live.
    LONG IsIdle() const { return liveCount_.load() == 0 ? 1 : 0; }
    HANDLE DoneEvent() const { return done_; }

    // The id the next session of the process receives (ids run 1, 2, 3, … across managers).
    static LONG NextSessionId();

private:
    static DWORD ThreadMain(LPVOID manager);
    void Run();
    void Call(Slot slot, void* data);
    void Serve(Slot slot, void* data);
    void ServeAddUrl(const KVBHTTPUrlPtr& url);
    void ServeStart();
    void ServeStopAll();
    void ExitStep();
    bool Transferring() const;
    void Drive();
    void Activate();
    void Ended(KVBHTTPSession* session, CURLcode result);
    void RemoveSession(LONG id);
    void StopSessions();
    void Lock() const;
    void Unlock() const;

    const KVBHTTPLimits limits_;
    const KVBHTTPWaitFunction wait_;
    const KVBCurlLibrary& curl_;
    KVBHostCallSlot slots_[kSlotCount]{};
    bool slotsOpen_ = true;
    std::atomic<LONG> mode_{0};
    HANDLE done_ = nullptr;
    HANDLE deleted_ = nullptr;
    HANDLE mutex_ = nullptr;
    HANDLE thread_ = nullptr;
    CURLM* multi_ = nullptr;

    std::map<LONG, std::unique_ptr<KVBHTTPSession>> live_; // by id: the order they were started in
    std::atomic<std::size_t> liveCount_{0};
    std::deque<KVBHTTPSession*> waiting_; // live, not yet on the wire
    long transferring_ = 0;
    std::vector<KVBHTTPUrlPtr> urls_;
    std::size_t heldBytes_ = 0;
};
