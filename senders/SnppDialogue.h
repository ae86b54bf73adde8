// The SNPP client dialogue of the SMS Sender (RFC 1861, level 1): greeting 220, PAGE, LOGI when a user
// name is given, MESS, SEND (each answered 250), QUIT.
//
// Command texts lose their CR and LF: the pager id, user name and password have them removed, and each
// line break of the message (CR LF, CR or LF) becomes one blank, so that a message of several lines
// still reads as words. The page counts as sent once QUIT got its 221: a QUIT answered otherwise, or
// not at all, fails the run although SEND was accepted.
//
// Replies: each is read to its last line, one without "-" after its code and no help text (214), and
// that line's code is judged, so a reply of several lines is one reply however its lines arrived. The
// lines that came with its last line (the same segment, ReplyOrder.h) are traced and never taken for the
// next command's answer; one that does not repeat an accepting reply's code ("250 ok" then "554
// refused"), or a line that arrives after a reply and before the next command is written, fails the
// dialogue, "Replies out of step at STEP: "REPLY" followed by "LINE"" with E_FAIL. A reply of more than
// kMaxReplyLines lines fails as unreadable.
//
// The trace (attached debugger only) shows ">>> " and each command, the password as "*****", and
// "<<< " and each line of every reply. A step that fails raises a CKVBSimpleError (SimpleError.h): "Can't
// send STEP command" or "Can't read STEP response (WHY)" with the connector's HRESULT, WHY saying a
// timeout, a connection the gateway closed or else the connector's words; "STEP rejected" with the
// code 1; the render title as its data. No further command follows.
#pragma once

#include "framework/interfaces/ConnectorInterface.h"
#include "framework/interfaces/DebuggerInterface.h"
#include "framework/interfaces/ReplyDeadline.h"
#include "senders/ReplyOrder.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct KVBSnppPage {
    std::string phone;
    std::string message;
    std::string user;
    std::string password;
};

// Each line break of text (CR LF, CR or LF) as one blank.
std::string KVBSnppMessageLine(std::string_view text);

class KVBSnppDialogue {
public:
    // A few lines of help text or continuation at most; a gateway that keeps sending them is not
    // answering.
    static constexpr std::size_t kMaxReplyLines = 256;

    // Each reply may take timeout ms from its first byte awaited (ReplyDeadline.h).
    KVBSnppDialogue(IKVBConnector* connector, IKVBDebugger* debugger, std::string renderTitle, LONG timeout);

    // Reads the greeting and sends the page over the open connection, through QUIT.
    void Run(const KVBSnppPage& page);

private:
    void Send(const std::string& command, const char* step, const std::string& shown, const char* expected);
    void Read(const char* step, const char* expected);
    // Reads on the line text holds the start of (none when empty) to its end, within the reply's time.
    void ReadLine(const char* step, std::string& text);
    // Why a read failed, in words, from the connector's description.
    std::string ReadFailure(std::string_view cause) const;
    // Raises the replies out of step at step, naming the latest reply and the stray text after it.
    [[noreturn]] void OutOfStep(const char* step, std::string_view stray);
    void Quit();
    void Trace(const std::string& record);
    // "<<< " and each line received (KVBReceivedLines), as one record.
    void TraceLines(const std::vector<std::string>& lines);

    IKVBConnector* connector_;
    KVBReplyDeadline deadline_;
    KVBReplyOrder order_;
    LONG timeout_;
    IKVBDebugger* debugger_;
    std::string renderTitle_;
    // The judged line of the latest reply.
    std::string lastReply_;
};
