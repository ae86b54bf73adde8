// The one Ruby of the process and the thread it runs on. libruby can be set up once per process only,
// on a thread it then treats as its main thread (its garbage collector scans that thread's stack), so
// Ruby gets a thread of its own, started at first use and kept until the process ends. Work is handed
// to it and waited for; while a caller waits, the objects Ruby calls are called back on the caller's
// thread (they answer only on the thread that owns them), and the caller may hand Ruby work again
// from such a call-back.
//
// Ruby's set-up installs handlers for SIGINT, SIGTERM and others; they are put back as they were, so
// those signals keep the process's own handling (an endless Ruby loop stays killable). Only SIGVTALRM,
// which Ruby uses to wake its own threads, keeps Ruby's handler. Ruby's SIGCHLD handler would reap
// the process's own children; without it Ruby never sees a child of its own end (RubyLanguage.h
// refuses the calls that start or wait for one).
#pragma once

#include <functional>
#include <string>

namespace vlm::ruby {

// Runs work on Ruby's thread and waits for it; false (with the reason) when Ruby cannot start.
bool OnRubyThread(const std::function<void()>& work, std::string& failure);

// From Ruby's thread, inside work handed over by OnRubyThread: runs work on the thread that handed
// it over and waits for it.
void OnCallerThread(const std::function<void()>& work);

} // namespace vlm::ruby
