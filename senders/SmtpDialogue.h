// The SMTP client dialogue the senders share (RFC 5321, AUTH after RFC 4954): connect through a new
// socket connector, read the greeting, HELO (or EHLO and authentication), MAIL FROM, RCPT TO for each
// recipient, DATA, the message text, QUIT.
//
// Replies: every reply is read to its last line (SmtpReply.h) and every line of it must carry the
// expected code, so a multi-line reply is one reply however its lines arrived; a reply of more than
// kKVBSmtpMaxReplyLines lines fails as unreadable. A line that arrived with a reply's last line and does
// not repeat an accepting reply's code ("354 go" and "250 queued" in one segment, or "250 ok" and "554
// refused"), or one that arrives after a reply and before the next command is written, fails the
// dialogue at any step, RCPT TO included: "Replies out of step at STEP: "REPLY" followed by "LINE""
// (ReplyOrder.h). Each reply must be complete within the envelope's timeout from the moment it
// is awaited (ReplyDeadline.h). The trace (attached debugger only) shows ">>> " and each command, "<<< "
// and each line received; passwords show as "*****".
//
// Authentication tries CRAM-MD5, then LOGIN, then PLAIN, whichever the first AUTH line of the EHLO reply
// offers, whatever its order. A CRAM-MD5 challenge too short to hold one is cancelled with "*" and its
// answer read before the next mechanism starts. Any other failure inside a mechanism ends the dialogue.
// An EHLO reply without AUTH goes on unauthenticated; one offering none of the three ends with QUIT.
//
// The send succeeds once QUIT got its 221: answered otherwise, or not at all, it fails the send
// although the message text was accepted ("QUIT rejected", "Can't read QUIT response").
//
// A recipient refused where the send goes on without it is a warning, "RCPT TO rejected for ADDRESS:
// REPLY"; a send that has no recipient left fails, "All recipients rejected".
//
// Failures: the SMTP Sender's style logs each where it happens and Run answers false; the Message
// Sender's raises a CKVBSimpleError (SimpleError.h) from the step that failed. Every failure logged
// reaches the host's logger, a debugger attached or not, each with its cause (the connector's text).
// Texts that go into a command line (domain, addresses) lose their CR and LF bytes first.
#pragma once

#include "framework/interfaces/ConnectorInterface.h"
#include "framework/interfaces/DebuggerInterface.h"
#include "framework/interfaces/ReplyDeadline.h"
#include "senders/ReplyOrder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What one dialogue sends, placeholders expanded. Addresses are bare (no angle brackets).
struct KVBSmtpEnvelope {
    std::string server;
    LONG port = 25;
    // How long each reply may take in ms, from its first byte awaited (ReplyDeadline.h); 0 waits
    // without limit.
    LONG timeout = 0;
    std::string heloDomain;
    bool authenticate = false;
    std::string account;
    std::string password;
    std::string mailFrom;
    std::vector<std::string> recipients;
    // How many of recipients, from the first, the message is for; the rest are further copies, each
    // refused one logged by its address and skipped.
    std::size_t mainRecipients = SIZE_MAX;
    // The message made transparent and terminated (SmtpDataText.h).
    std::string dataText;
};

// The reply time limit of a mail sender with none stored: the shortest its Server page offers. Without
// one a server that never answers, or answers a byte now and then, would hold the rule for ever.
inline constexpr LONG kKVBSmtpDefaultTimeout = 30000;

// The reply time limit of a stored "Timeout": itself, or the default for none, 0 or below.
inline LONG KVBSmtpReplyTimeout(LONG stored) {
    return stored > 0 ? stored : kKVBSmtpDefaultTimeout;
}

struct KVBSmtpClientStyle {
    enum class Failures { Logged, Raised };
    Failures failures;
    // The step name of MAIL FROM in failure texts.
    const char* mailFromStep;
    // A main recipient's RCPT TO rejected ends the dialogue; otherwise the next recipient follows (the
    // refused one a warning) and only a dialogue without any accepted recipient fails ("All recipients
    // rejected").
    bool rcptRejectionEnds;
    // MAIL FROM, DATA and the message text, when rejected, are followed by QUIT (its reply unread).
    bool quitOnRejection;
    // Ends the text that lists the offered mechanisms when none is supported.
    const char* unsupportedClosing;
};

inline constexpr KVBSmtpClientStyle kKVBSmtpSenderStyle{KVBSmtpClientStyle::Failures::Logged, "FROM", false,
                                                        true, ". If you need it support, please write us."};
inline constexpr KVBSmtpClientStyle kKVBMessageSenderStyle{KVBSmtpClientStyle::Failures::Raised, "MAIL FROM",
                                                           true, false,
                                                           ". If you need support for it, please write us."};

class KVBSmtpDialogue {
public:
    // renderTitle is the source of rejections and read failures, scriptName that of connection and
    // other failures (both ANSI).
    KVBSmtpDialogue(const KVBSmtpClientStyle& style, IKVBDebugger* debugger, std::string renderTitle,
                    std::string scriptName);

    // Runs the whole dialogue on a new connector made through the registrator chain. True when the
    // server accepted the message text.
    bool Run(const KVBSmtpEnvelope& envelope);

    // The latest reply, its lines joined by "\r\n".
    const std::string& LastReply() const { return lastReply_; }

private:
    bool Talk(const KVBSmtpEnvelope& envelope);
    bool Introduce(const KVBSmtpEnvelope& envelope);
    bool Authenticate(const KVBSmtpEnvelope& envelope);
    // 0 authenticated, 1 the challenge was cancelled (try the next mechanism), else failed (-1).
    int CramMd5(const KVBSmtpEnvelope& envelope);
    bool Login(const KVBSmtpEnvelope& envelope);
    bool Plain(const KVBSmtpEnvelope& envelope);
    bool Recipients(const KVBSmtpEnvelope& envelope);
    // True when QUIT got its 221.
    bool Quit();
    void Disconnect();

    // 0 when the reply begins with expected (or none is given), 1 when it does not, a failed HRESULT
    // when it could not be read.
    LONG ReadReply(const char* step, const char* expected);
    // Traces shown (the command when null), writes command and reads its reply as ReadReply does.
    LONG SendCommand(std::string_view command, const char* step, const char* shown, const char* expected,
                     bool quitOnRejection);
    void WriteQuitUnread();
    // Reports the replies out of step at step, naming the latest reply and the stray text after it;
    // E_FAIL.
    LONG OutOfStep(const char* step, std::string_view stray);

    void Trace(std::string_view record, LONG type);
    // "<<< " and each line of text received.
    void TraceReceived(std::string_view text);
    // Rejections and read and write failures: to the debugger and to the host's logger.
    void ReportUnderTitle(const std::string& text, HRESULT code);
    // Connection and other failures: to the debugger and to the host's logger.
    void ReportUnderScriptName(const std::string& text);
    // To the debugger and to the host's logger.
    void ReportTwice(const std::string& source, const std::string& text, LONG type);

    const KVBSmtpClientStyle& style_;
    IKVBDebugger* debugger_;
    std::string renderTitle_;
    std::string scriptName_;
    ComPtr<IKVBConnector> connector_;
    std::optional<KVBReplyDeadline> deadline_;
    std::optional<KVBReplyOrder> order_;
    std::string lastReply_;
};
