// The SNPP client dialogue of the SMS Sender (RFC 1861, level 1): greeting 220, PAGE, LOGI when a user
// name is given, MESS, SEND (each answered 250), QUIT.
//
// Command texts lose their CR and LF: the pager id, user name and password have them removed, and each
// line break of the message (CR LF, CR or LF) becomes one blank, so that a message of several lines
// still reads as words. The page is sent once SEND got its 250: a QUIT answered otherwise, or not at all,
// is logged as a warning and the page counts as sent.
//
// Replies: each is read to its last line, one without "-" after its code and no help text (214), and
// that line's code is judged, so a reply of several lines is one reply however its lines arrived; a
// reply of more than kMaxReplyLines lines fails as unreadable.
//
// The trace (attached debugger only) shows ">>> " and each command, the password as "*****", and
// "<<< " and each line of every reply. A step that fails raises a CKVBSimpleError (SimpleError.h): "Can't
// send STEP command" or "Can't read STEP response" with the connector's HRESULT, "STEP rejected" with the
// code 1, the render title as its data; no further command follows.
#pragma once

#include "framework/interfaces/ConnectorInterface.h"
#include "framework/interfaces/DebuggerInterface.h"
#include "framework/interfaces/ReplyDeadline.h"

#include <cstddef>
#include <string>
#include <string_view>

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
    void Quit();
    void Trace(const std::string& record);

    IKVBConnector* connector_;
    KVBReplyDeadline deadline_;
    IKVBDebugger* debugger_;
    std::string renderTitle_;
    // The last line of the latest reply.
    std::string lastReply_;
};
