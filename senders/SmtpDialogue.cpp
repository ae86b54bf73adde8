/*
 * Sends one prepared message to an SMTP server through a socket connector and tells the caller
 * whether the server took it. Run wraps Talk, which opens the connection and goes in fixed order
 * through greeting, HELO or EHLO, optional login, MAIL FROM, RCPT TO, DATA, body and QUIT,
 * stopping at the first step that fails. After the greeting, each exchange goes through
 * SendCommand, which writes and then calls ReadReply; the reply stays in lastReply_, where the
 * login and recipient steps read it before the next command replaces it. Failures are logged or
 * raised as the client style says.
 */
#include "senders/SmtpDialogue.h"

#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/layers/SimpleError.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"
#include "senders/HmacMd5.h"
#include "senders/SmtpAuthMechanisms.h"
#include "senders/SmtpBase64.h"
#include "senders/SmtpReply.h"

#include <sodium.h>
#include <strings.h>

#include <cstdio>
#include <new>

namespace smtp_dialogue {
// A connector call's failure, raised or returned, as its code and its description.
struct CallFailure {
    HRESULT hr = S_OK;
    std::string cause;
};
// Folds both ways a connector call can fail, a failing HRESULT and a thrown ComError, into one
// result, so callers test hr alone. Other exceptions, such as std::bad_alloc, pass through to Run.
template <class Call> CallFailure Guarded(Call&& call) {
    try {
        vlm::ThrowIfFailed(call());
        return {};
    } catch (const vlm::ComError& error) {
        return {error.Error(), error.what()};
    }
}

std::string WithCause(std::string text, const std::string& cause) {
    if (!cause.empty())
        text += ": " + cause;
    return text;
}

// Used on text placed inside a command line: a CR or LF there would end the command early and turn
// the rest into a command of its own. "a@x\r\nDATA" becomes "a@xDATA".
std::string WithoutLineBreaks(std::string_view text) {
    std::string clean(text);
    std::erase(clean, '\r');
    std::erase(clean, '\n');
    return clean;
}

// A multi-line reply carries one code on every line (RFC 5321); one whose lines disagree, such as a
// "250-" line before a final "554", is no acceptance.
bool EveryLineStartsWith(std::string_view reply, std::string_view code) {
    // With code "250", the reply "250-first\r\n250 last" passes: the first round checks
    // "250-first", the second starts after the CR LF and finds no further one. A reply that ended
    // in CR LF would fail on the empty piece after it, so the text must come without its final
    // line end.
    for (std::size_t start = 0;;) {
        const std::size_t end = reply.find("\r\n", start);
        if (!reply.substr(start, end == std::string_view::npos ? end : end - start).starts_with(code))
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 2;
    }
}

// The opened password and the answers built from it are wiped when they go.
class SecretText {
public:
    explicit SecretText(std::string text) : text_(std::move(text)) {}
    // sodium_memzero is not optimised away, as a plain memset on memory about to be freed may be.
    ~SecretText() { sodium_memzero(text_.data(), text_.size()); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

constexpr char kShownPassword[] = "*****\r\n";
} // namespace smtp_dialogue

KVBSmtpDialogue::KVBSmtpDialogue(const KVBSmtpClientStyle& style, IKVBDebugger* debugger,
                                 std::string renderTitle, std::string scriptName)
    : style_(style), debugger_(debugger), renderTitle_(std::move(renderTitle)),
      scriptName_(std::move(scriptName)) {}

// Every outcome handled here drops the connection before leaving. A ComError or lack of memory is
// logged and becomes false; a CKVBSimpleError, which ReportUnderTitle raises in the Raised style,
// goes on to the caller.
bool KVBSmtpDialogue::Run(const KVBSmtpEnvelope& envelope) {
    bool accepted = false;
    try {
        accepted = Talk(envelope);
    } catch (const vlm::ComError& error) {
        ReportUnderScriptName(error.what());
    } catch (const std::bad_alloc&) {
        ReportUnderScriptName(vlm::ComError(E_OUTOFMEMORY).what());
    } catch (CKVBSimpleError&) {
        // Raised for the caller to log: the connection ends here all the same.
        Disconnect();
        throw;
    }
    Disconnect();
    return accepted;
}

bool KVBSmtpDialogue::Talk(const KVBSmtpEnvelope& envelope) {
    if (FAILED(KVBCreateSystemInstance(CLSID_KVBSocketConnector, IKVBConnector::iid,
                                       reinterpret_cast<void**>(connector_.ReleaseAndGetAddressOf())))) {
        ReportUnderScriptName("Can't create the socket connector");
        return false;
    }
    const smtp_dialogue::CallFailure opened = smtp_dialogue::Guarded([&] {
        connector_->put_Timeout(envelope.timeout);
        return connector_->Open(nullptr, KVBBstrText(envelope.server).Get(), envelope.port, 0);
    });
    // Logged under the script name, so a failed connect gives false even in the style that raises
    // failures.
    if (FAILED(opened.hr)) {
        ReportUnderScriptName(
            smtp_dialogue::WithCause("Can't connect to SMTP server: " + envelope.server, opened.cause));
        return false;
    }
    // Both are built on the open connector and must exist before the first ReadReply or
    // SendCommand, which use them unchecked.
    deadline_.emplace(connector_.Get(), envelope.timeout);
    order_.emplace(connector_.Get());
    if (ReadReply("Connection", "220") != 0 || !Introduce(envelope))
        return false;
    const std::string from = "MAIL FROM: <" + smtp_dialogue::WithoutLineBreaks(envelope.mailFrom) + ">\r\n";
    // The order is the protocol's, and || stops at the first failure. The body goes out as given,
    // so dataText must already have its dots doubled and end with the "." line, as KVBSmtpDataText
    // makes it. The trace gets a short phrase instead of the whole message.
    if (SendCommand(from, style_.mailFromStep, nullptr, "250", style_.quitOnRejection) != 0 ||
        !Recipients(envelope) ||
        SendCommand("DATA\r\n", "DATA", nullptr, "354", style_.quitOnRejection) != 0 ||
        SendCommand(envelope.dataText, "Message Body", "Send message body to server", "250",
                    style_.quitOnRejection) != 0)
        return false;
    return Quit();
}

// EHLO is sent only when a login is wanted, because its reply lists the mechanisms that
// Authenticate reads; otherwise plain HELO is enough.
bool KVBSmtpDialogue::Introduce(const KVBSmtpEnvelope& envelope) {
    const std::string domain = smtp_dialogue::WithoutLineBreaks(envelope.heloDomain);
    if (!envelope.authenticate)
        return SendCommand("HELO " + domain + "\r\n", "HELO", nullptr, "250", false) == 0;
    if (SendCommand("EHLO " + domain + "\r\n", "EHLO", nullptr, "250", false) != 0)
        return false;
    return Authenticate(envelope);
}

// Must run right after EHLO, while lastReply_ still holds that reply. The preference is CRAM-MD5,
// LOGIN, PLAIN, whatever order the server lists them in. A server that lists none is used without
// a login.
bool KVBSmtpDialogue::Authenticate(const KVBSmtpEnvelope& envelope) {
    const std::vector<std::string> offered = KVBParseAuthMechanisms(lastReply_);
    if (offered.empty())
        return true;
    const auto offers = [&](const char* name) {
        for (const std::string& mechanism : offered)
            if (strcasecmp(mechanism.c_str(), name) == 0)
                return true;
        return false;
    };
    if (offers("CRAM-MD5")) {
        const int cram = CramMd5(envelope);
        // 1 means the exchange was cancelled and another mechanism may be tried; 0 is a login, -1
        // a failure that ends the dialogue.
        if (cram != 1)
            return cram == 0;
    }
    if (offers("LOGIN"))
        return Login(envelope);
    if (offers("PLAIN"))
        return Plain(envelope);

    std::string text = "<<< Velmora can't support these auth schemes: ";
    for (const std::string& mechanism : offered)
        text += mechanism + " ";
    text += style_.unsupportedClosing;
    Trace(text, kKVBLogError);
    // The same line for the host's log, which sees no trace.
    KVBLogMessage(nullptr, KVBBstrText(renderTitle_).Get(), KVBBstrText(text).Get(), kKVBLogError);
    SendCommand("QUIT\r\n", "QUIT", nullptr, "221", false);
    return false;
}

int KVBSmtpDialogue::CramMd5(const KVBSmtpEnvelope& envelope) {
    if (SendCommand("AUTH CRAM-MD5\r\n", "AUTH", nullptr, "334", false) != 0)
        return -1;
    // The challenge follows the four characters "334 "; a shorter reply counts as an empty
    // challenge.
    const std::string challenge =
        lastReply_.size() > 4 ? KVBBase64DecodeToText(std::string_view(lastReply_).substr(4)) : std::string();
    if (challenge.empty()) {
        // The server waits for an answer: cancel the exchange (RFC 4954) before starting another.
        return SendCommand("*\r\n", "AUTH", nullptr, nullptr, false) == 0 ? 1 : -1;
    }
    const KVBMd5Digest digest = HmacMd5(challenge, envelope.password);
    std::string answer = envelope.account + " ";
    // Each byte becomes two lowercase hex digits, 0x0A giving "0a", so the 16-byte digest adds 32
    // characters after the account and blank. The third element of hex holds the terminating NUL.
    for (const uint8_t byte : digest) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        answer += hex;
    }
    const std::string encoded = KVBBase64EncodeToText(answer);
    const std::string step = smtp_dialogue::WithoutLineBreaks(encoded);
    return SendCommand(encoded, step.c_str(), nullptr, "235", false) == 0 ? 0 : -1;
}

// The server asks twice with 334, for the account and then the password, and 235 confirms the
// login. An empty account still sends a line, since the encoder adds CR LF, so SendCommand does
// not skip it.
bool KVBSmtpDialogue::Login(const KVBSmtpEnvelope& envelope) {
    if (SendCommand("AUTH LOGIN\r\n", "AUTH", nullptr, "334", false) != 0 ||
        SendCommand(KVBBase64EncodeToText(envelope.account), "LOGIN", nullptr, "334", false) != 0)
        return false;
    const smtp_dialogue::SecretText password(KVBBase64EncodeToText(envelope.password));
    return SendCommand(password.Text(), "PASSWORD", smtp_dialogue::kShownPassword, "235", false) == 0;
}

bool KVBSmtpDialogue::Plain(const KVBSmtpEnvelope& envelope) {
    if (SendCommand("AUTH PLAIN\r\n", "AUTH", nullptr, "334", false) != 0)
        return false;
    // PLAIN wants an empty identity, NUL, account, NUL, password: account "u" and password "p"
    // give the four bytes 00 75 00 70. The NULs are added as characters because a "\0" literal
    // would count as an empty string.
    const smtp_dialogue::SecretText credentials(std::string(1, '\0') + envelope.account + '\0' +
                                                envelope.password);
    const smtp_dialogue::SecretText encoded(KVBBase64EncodeToText(credentials.Text()));
    return SendCommand(encoded.Text(), "PASSWORD", smtp_dialogue::kShownPassword, "235", false) == 0;
}

bool KVBSmtpDialogue::Recipients(const KVBSmtpEnvelope& envelope) {
    bool anyAccepted = false;
    for (std::size_t i = 0; i < envelope.recipients.size(); ++i) {
        const std::string address = smtp_dialogue::WithoutLineBreaks(envelope.recipients[i]);
        // No code is expected here, so a refusal comes back as 0 and is judged below, where one
        // bad address need not end the send.
        if (SendCommand("RCPT TO: <" + address + ">\r\n", "RCPT TO", nullptr, nullptr, false) != 0)
            return false;
        if (smtp_dialogue::EveryLineStartsWith(lastReply_, "250")) {
            anyAccepted = true;
            continue;
        }
        // The first mainRecipients entries are the ones that can end the send. With mainRecipients
        // 2, a refusal at index 1 ends it in this style, while one at index 2 is only a warning.
        if (style_.rcptRejectionEnds && i < envelope.mainRecipients) {
            ReportUnderTitle("RCPT TO rejected", 1);
            return false;
        }
        // The send goes on without it: a warning, so that a send that succeeds shows no failure.
        ReportTwice(renderTitle_, "RCPT TO rejected for " + address + ": " + lastReply_, kKVBLogWarning);
    }
    // An empty recipient list also ends up below, since nothing was accepted.
    if (anyAccepted)
        return true;
    ReportUnderScriptName("All recipients rejected");
    WriteQuitUnread();
    return false;
}

bool KVBSmtpDialogue::Quit() {
    // The message was accepted, yet a sign-off answered otherwise leaves the send in doubt: a stray
    // line may have been taken for an earlier answer.
    if (SendCommand("QUIT\r\n", "QUIT", nullptr, "221", false) != 0)
        return false;
    // The result of Close is dropped: the message is already accepted and signed off, so a failure
    // here changes nothing.
    smtp_dialogue::Guarded([&] { return connector_->Close(); });
    return true;
}

// The two helpers were built on the connector's pointer, so they go before it is released. Also
// runs when Talk failed before creating them, where the resets do nothing.
void KVBSmtpDialogue::Disconnect() {
    order_.reset();
    deadline_.reset();
    connector_.Reset();
}

// Returns 0 for the expected reply, 1 for a reply with another code, or the failing HRESULT, which
// is negative and so never mistaken for 1. A null expected takes any code. In the Raised style the
// failures leave as exceptions instead.
LONG KVBSmtpDialogue::ReadReply(const char* step, const char* expected) {
    deadline_->Start();
    const KVBSmtpReplyRead read = KVBReadSmtpReply(
        connector_.Get(), *order_, lastReply_, [&](std::string_view text) { TraceReceived(text); },
        [&] { deadline_->Apply(); });
    if (FAILED(read.hr)) {
        ReportUnderTitle(
            smtp_dialogue::WithCause(std::string("Can't read ") + step + " response", read.cause), read.hr);
        return read.hr;
    }
    if (expected && !smtp_dialogue::EveryLineStartsWith(lastReply_, expected)) {
        ReportUnderTitle(std::string(step) + " rejected", 1);
        return 1;
    }
    // Checked after the code, so a wrong code is reported as a rejection even if the reply was out
    // of step as well.
    if (read.outOfStep)
        return OutOfStep(step, read.stray);
    return 0;
}

LONG KVBSmtpDialogue::OutOfStep(const char* step, std::string_view stray) {
    ReportUnderTitle(KVBOutOfStepText(step, lastReply_, stray), E_FAIL);
    return E_FAIL;
}

LONG KVBSmtpDialogue::SendCommand(std::string_view command, const char* step, const char* shown,
                                  const char* expected, bool quitOnRejection) {
    if (command.empty())
        return 0;
    // Text already waiting before the command is written cannot be its answer. Going on would pair
    // each later reply with the wrong command, so the step fails with nothing written.
    if (const std::optional<KVBReplyOrder::Waiting> stray = order_->Take()) {
        TraceReceived(stray->text);
        return OutOfStep(step, stray->text);
    }
    // Where shown is given, the trace gets it in place of the command, which keeps passwords and
    // the message body out of the log.
    Trace(">>> " + std::string(shown ? std::string_view(shown) : command), kKVBLogPlain);
    const smtp_dialogue::CallFailure written =
        smtp_dialogue::Guarded([&] { return connector_->WriteString(KVBBstrText(command).Get()); });
    if (FAILED(written.hr)) {
        ReportUnderTitle(
            smtp_dialogue::WithCause(std::string("Can't write ") + step + " command", written.cause),
            written.hr);
        return written.hr;
    }
    const LONG reply = ReadReply(step, expected);
    // Only a rejection gets a QUIT; after a failed read or write, or a reply out of step, the
    // connection is just dropped. In the Raised style ReadReply has thrown before this point.
    if (reply == 1 && quitOnRejection)
        WriteQuitUnread();
    return reply;
}

// Its reply is not read and a write failure is ignored, because the send has already failed and
// been reported.
void KVBSmtpDialogue::WriteQuitUnread() {
    smtp_dialogue::Guarded([&] { return connector_->WriteString(KVBBstrText("QUIT\r\n").Get()); });
}

void KVBSmtpDialogue::Trace(std::string_view record, LONG type) {
    if (debugger_)
        debugger_->WriteLog(KVBBstrText(record).Get(), type, nullptr);
}

void KVBSmtpDialogue::TraceReceived(std::string_view text) {
    if (!debugger_)
        return;
    for (const std::string& line : KVBReceivedLines(text))
        Trace("<<< " + line + "\r\n", kKVBLogPlain);
}

// Returns only in the logging style; in the Raised style it throws, so nothing after a call to it
// runs.
void KVBSmtpDialogue::ReportUnderTitle(const std::string& text, HRESULT code) {
    if (style_.failures == KVBSmtpClientStyle::Failures::Raised)
        ThrowSimpleError(text.c_str(), renderTitle_.c_str(), code);
    ReportTwice(renderTitle_, text, kKVBLogError);
}

void KVBSmtpDialogue::ReportUnderScriptName(const std::string& text) {
    ReportTwice(scriptName_, text, kKVBLogError);
}

void KVBSmtpDialogue::ReportTwice(const std::string& source, const std::string& text, LONG type) {
    const vlm::Bstr wideSource = KVBBstrText(source);
    const vlm::Bstr line = KVBBstrText(text);
    KVBLogMessage(debugger_, wideSource.Get(), line.Get(), type);
    // A null debugger addresses the host's log. Without a debugger the first call has already done
    // that, and a second would log the line twice.
    if (debugger_)
        KVBLogMessage(nullptr, wideSource.Get(), line.Get(), type);
}
