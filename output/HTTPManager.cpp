/*
 * Runs HTTP downloads on a thread of its own with libcurl's multi interface. AddUrl, Start and
 * StopAll pass a request through Call into a slot and block until the loop in Run has served it;
 * between requests the loop calls Drive to move the transfers. A session is owned by live_, waits
 * in waiting_ for room on the wire, and is removed once it has ended. Sessions that are stopped
 * leave their records in urls_. The event done_ tells that the last session has gone or that the
 * manager was stopped.
 */
#include "output/HTTPManager.h"

#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/text/BstrText.h"
#include "output/HTTPStatus.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Thread.h"

#include <string>

namespace {

// The loop's wait while no transfer moves: the thread is idle, a request wakes it at once.
constexpr DWORD kHTTPManagerIdleWaitMs = 250;
// The longest poll of the sockets between two looks at the request events; requests also wake it.
constexpr int kHTTPManagerPollMs = 100;

std::atomic<LONG> gHTTPManagerSessionIds{1};

HANDLE HTTPManagerHandle(DWORD field) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(field));
}

} // namespace

CKVBHTTPManager::CKVBHTTPManager(const KVBHTTPLimits& limits, KVBHTTPWaitFunction wait,
                                 const KVBCurlLibrary& curl)
    : limits_(limits), wait_(wait), curl_(curl) {
    // The call stands left of the && so that every slot is opened even after one has failed; the
    // destructor closes them all.
    for (KVBHostCallSlot& slot : slots_)
        slotsOpen_ = vlm::OpenHostCallSlot(slot) && slotsOpen_;
    // Manual-reset events: done_ stays set until ServeStart resets it, and deleted_ stays set once
    // the loop has left.
    done_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    deleted_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    mutex_ = CreateMutexA(nullptr, FALSE, nullptr);
    if (!curl_.Loaded()) {
        const std::string text = curl_.Error() + "; every HTTP download fails";
        KVBLogMessage(nullptr, vlm::Bstr(u"HTTP Manager").Get(), KVBBstrText(text).Get(), kKVBLogError);
        return;
    }
    multi_ = curl_.multi_init();
    if (multi_) {
        curl_.multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, limits_.transfers);
        curl_.multi_setopt(multi_, CURLMOPT_MAXCONNECTS, limits_.transfers);
    }
}

CKVBHTTPManager::~CKVBHTTPManager() {
    // The thread goes first because it uses everything below. The sessions go before the multi
    // handle, and the events and the mutex go last.
    StopThread();
    live_.clear();
    if (multi_)
        curl_.multi_cleanup(multi_);
    for (KVBHostCallSlot& slot : slots_)
        vlm::CloseHostCallSlot(slot);
    for (HANDLE handle : {done_, deleted_, mutex_})
        if (handle)
            CloseHandle(handle);
}

// The counter is shared by all managers of the process and atomic, so ids do not repeat between
// them; the first one is 1.
LONG CKVBHTTPManager::NextSessionId() {
    return gHTTPManagerSessionIds.fetch_add(1);
}

bool CKVBHTTPManager::CreateThread() {
    // A curl library that did not load does not prevent the thread, which then answers each
    // address with a failure text. A loaded library without a multi handle does prevent it.
    if (thread_ || !slotsOpen_ || (curl_.Loaded() && !multi_) || !done_ || !deleted_ || !mutex_)
        return false;
    thread_ = ::CreateThread(nullptr, 0, &CKVBHTTPManager::ThreadMain, this, CREATE_SUSPENDED, nullptr);
    if (!thread_)
        return false;
    ResumeThread(thread_);
    return true;
}

void CKVBHTTPManager::StopThread() {
    if (!thread_)
        return;
    // The loop may have ended by itself after a failed wait; a quit request is then not needed.
    if (WaitForSingleObject(thread_, 0) != WAIT_OBJECT_0) {
        SetEvent(vlm::HostCallRequestEvent(slots_[kQuit]));
        if (multi_)
            curl_.multi_wakeup(multi_);
        WaitForSingleObject(deleted_, INFINITE);
    }
    // deleted_ is set just before the thread function returns, so the thread itself is awaited too
    // before its handle is closed.
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
}

DWORD CKVBHTTPManager::ThreadMain(LPVOID manager) {
    static_cast<CKVBHTTPManager*>(manager)->Run();
    return 0;
}

void CKVBHTTPManager::Run() {
    HANDLE requests[kSlotCount];
    for (int i = 0; i < kSlotCount; ++i)
        requests[i] = vlm::HostCallRequestEvent(slots_[i]);
    for (;;) {
        // While sessions are live the wait is zero, a mere look at the requests between two rounds
        // of Drive; the pause then comes from the poll in Drive.
        const DWORD woken = wait_(kSlotCount, requests, FALSE, Transferring() ? 0 : kHTTPManagerIdleWaitMs);
        if (woken == WAIT_OBJECT_0 + kQuit)
            break;
        if (woken > WAIT_OBJECT_0 && woken < WAIT_OBJECT_0 + kSlotCount) {
            const auto slot = static_cast<Slot>(woken - WAIT_OBJECT_0);
            vlm::ServeHostCallSlot(slots_[slot], [&](void* data, LONG) { Serve(slot, data); });
            // Back to the wait, so that requests already pending are served before the next round
            // of transfers.
            continue;
        }
        if (woken != WAIT_TIMEOUT) {
            KVBLogMessage(nullptr, vlm::Bstr(u"HTTP Manager").Get(),
                          vlm::Bstr(u"HTTPManager::WaitForMultipleObjects failed!").Get(), kKVBLogError);
            break;
        }
        if (Transferring())
            Drive();
    }
    // Both ways out of the loop pass here. The sessions are stopped before deleted_ is set, since
    // StopThread waits for that event.
    ExitStep();
    SetEvent(deleted_);
}

void CKVBHTTPManager::Call(Slot slot, void* data) {
    if (!thread_ || WaitForSingleObject(thread_, 0) == WAIT_OBJECT_0)
        return;
    KVBHostCallSlot& callSlot = slots_[slot];
    const HANDLE admit[] = {HTTPManagerHandle(callSlot.freeEvent), HTTPManagerHandle(callSlot.doneEvent)};
    // Waits for both events together: the slot must be free and its previous request finished. The
    // done event is then reset by hand, or the wait below would end on the old signal.
    WaitForMultipleObjects(2, admit, TRUE, INFINITE);
    ResetEvent(admit[1]);
    callSlot.argument = 0;
    callSlot.request = data;
    SetEvent(vlm::HostCallRequestEvent(callSlot));
    // The thread may be polling its sockets rather than waiting for the request.
    if (multi_)
        curl_.multi_wakeup(multi_);
    // The thread handle is waited on too, so a caller does not block forever when the loop ends
    // before serving it. If both are signalled, the lower index wins and the request counts as
    // served.
    const HANDLE finished[] = {admit[1], thread_};
    if (WaitForMultipleObjects(2, finished, FALSE, INFINITE) != WAIT_OBJECT_0) {
        // The loop had ended: the slot is given back as the thread would have.
        callSlot.request = nullptr;
        SetEvent(admit[1]);
        SetEvent(admit[0]);
    }
}

void CKVBHTTPManager::AddUrl(const KVBHTTPUrlPtr& url) {
    // The slot receives the address of this local, which is valid long enough because Call returns
    // after the request was served or the thread has ended.
    KVBHTTPUrlPtr held = url;
    Call(kAddUrl, &held);
}

void CKVBHTTPManager::Start() {
    Call(kStart, nullptr);
}

void CKVBHTTPManager::StopAll() {
    Call(kStopAll, nullptr);
}

// Set directly under the mutex, without a request to the thread. The cap on sessions applies in
// mode 1, so addresses added from now on are admitted beyond it.
void CKVBHTTPManager::SetMode2() {
    Lock();
    mode_ = 2;
    Unlock();
}

void CKVBHTTPManager::Serve(Slot slot, void* data) {
    switch (slot) {
    case kAddUrl:
        if (data)
            ServeAddUrl(*static_cast<KVBHTTPUrlPtr*>(data));
        break;
    case kStart:
        ServeStart();
        break;
    case kStopAll:
        ServeStopAll();
        break;
    default:
        break;
    }
}

void CKVBHTTPManager::ServeAddUrl(const KVBHTTPUrlPtr& url) {
    if (!url)
        return;
    // The record is completed with a failure text at once, and no session is made.
    if (!curl_.Loaded()) {
        url->status = KVBHTTPLoadFailureText(kKVBHTTPDownloadFailure);
        url->hasDocument = true;
        return;
    }
    Lock();
    // With 50 live sessions in mode 1, the next address is just noted in urls_ and gets no session
    // here.
    if (live_.size() >= kKVBHTTPRunningSessionCap && mode_ == 1) {
        urls_.push_back(url);
    } else {
        const LONG id = NextSessionId();
        auto session = std::make_unique<KVBHTTPSession>(id, limits_, heldBytes_, curl_);
        if (SUCCEEDED(session->Start(url))) {
            // waiting_ holds a plain pointer to a session owned by live_. Moving the unique_ptr
            // does not move the session, so the pointer stays valid until the entry is erased.
            waiting_.push_back(session.get());
            live_.emplace(id, std::move(session));
            liveCount_ = live_.size();
        }
    }
    Unlock();
}

void CKVBHTTPManager::ServeStart() {
    Lock();
    mode_ = 1;
    ResetEvent(done_);
    Unlock();
}

void CKVBHTTPManager::ServeStopAll() {
    Lock();
    mode_ = 0;
    StopSessions();
    Unlock();
    SetEvent(done_);
}

void CKVBHTTPManager::ExitStep() {
    Lock();
    urls_.clear();
    StopSessions();
    Unlock();
    SetEvent(done_);
}

// Stops every live session in order and keeps its record in the URL list.
void CKVBHTTPManager::StopSessions() {
    for (auto& [id, session] : live_) {
        // The handle leaves the multi handle before its session is stopped, so that curl does not
        // go on working with it.
        if (CURL* easy = session->Handle())
            curl_.multi_remove_handle(multi_, easy);
        session->Stop();
        urls_.push_back(session->Url());
    }
    // waiting_ must be emptied together with live_, as its pointers lead to the sessions destroyed
    // here.
    live_.clear();
    liveCount_ = 0;
    waiting_.clear();
    transferring_ = 0;
}

// Sessions still waiting for room count too, since live_ holds them as well; otherwise Drive would
// not be called to start them.
bool CKVBHTTPManager::Transferring() const {
    return mode_ != 0 && !live_.empty();
}

void CKVBHTTPManager::Drive() {
    Activate();
    int running = 0;
    curl_.multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_.multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        KVBHTTPSession* session = nullptr;
        curl_.easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &session);
        // Copied before the handle is removed, because libcurl does not keep the message valid
        // after that.
        const CURLcode result = message->data.result;
        curl_.multi_remove_handle(multi_, message->easy_handle);
        --transferring_;
        if (session)
            Ended(session, result);
    }
    // Fills the places freed by transfers that have just ended, so they do not stay empty during
    // the poll.
    Activate();
    if (transferring_ > 0)
        curl_.multi_poll(multi_, nullptr, 0, kHTTPManagerPollMs, nullptr);
}

// Puts waiting sessions on the wire while there is room.
void CKVBHTTPManager::Activate() {
    // With a limit of 50, 48 transfers on the wire and 5 sessions waiting, two are started and
    // three stay in the queue.
    while (transferring_ < limits_.transfers && !waiting_.empty()) {
        KVBHTTPSession* session = waiting_.front();
        waiting_.pop_front();
        CURL* easy = session->Transfer();
        if (easy && curl_.multi_add_handle(multi_, easy) == CURLM_OK) {
            ++transferring_;
            continue;
        }
        // A session that cannot be put on the wire is ended as out of memory and removed;
        // otherwise it would stay in live_ and done_ would not be set.
        session->Ended(CURLE_OUT_OF_MEMORY);
        RemoveSession(session->ID());
    }
}

void CKVBHTTPManager::Ended(KVBHTTPSession* session, CURLcode result) {
    // False means the session needs another transfer. It goes to the front of the queue, ahead of
    // sessions that have not begun.
    if (!session->Ended(result)) {
        waiting_.push_front(session);
        return;
    }
    RemoveSession(session->ID());
}

void CKVBHTTPManager::RemoveSession(LONG id) {
    if (mode_ == 0)
        return;
    Lock();
    // Erasing destroys the session, so pointers to it must not be used after this.
    live_.erase(id);
    liveCount_ = live_.size();
    const bool idle = live_.empty();
    Unlock();
    if (idle)
        SetEvent(done_);
}

void CKVBHTTPManager::Lock() const {
    WaitForSingleObject(mutex_, INFINITE);
}

void CKVBHTTPManager::Unlock() const {
    ReleaseMutex(mutex_);
}
