/*
 * Talks a paging protocol over a connection that is already open, one command and one judged reply
 * at a time. Run sets the fixed order; each command goes through Send, which first makes sure
 * nothing unread is waiting, writes, and then has Read collect the answer. Read pulls lines
 * through ReadLine until the reply is closed and nothing more waits, leaving the judged line in
 * lastReply_ for later failure texts. A step that fails throws, so the steps after it in Run are
 * skipped.
 */
#include "senders/SnppDialogue.h"

#include "framework/interfaces/LogTypes.h"
#include "framework/layers/SimpleError.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace snpp_dialogue {
std::string WithoutLineBreaks(std::string_view text) {
    std::string clean(text);
    std::erase(clean, '\r');
    std::erase(clean, '\n');
    return clean;
}

// The connector's failure raised or returned, as its code.
template <class Call> HRESULT Guarded(Call&& call) {
    // A call can fail by returning a failed HRESULT or by throwing a ComError; both come out as a
    // code the caller may test or drop. Other exceptions pass through.
    try {
        return call();
    } catch (const vlm::ComError& error) {
        return error.Error();
    }
}

// A reply goes on past a line with "-" after its code and past help text (214), which precedes the
// answer proper.
bool IsLastReplyLine(std::string_view line) {
    // "250-more" and "214 help" keep the reply open, "250 ok" closes it. A line shorter than four
    // characters, even an empty one, also closes it, and then fails the code check in Read.
    return !(line.size() >= 4 && line[3] == '-') && line.compare(0, 3, "214") != 0;
}

// The LOGI line holds the password: it is wiped when it goes.
class WipedText {
public:
    explicit WipedText(std::string text) : text_(std::move(text)) {}
    // sodium_memzero is not optimised away, as a plain memset just before the memory is released
    // may be.
    ~WipedText() { sodium_memzero(text_.data(), text_.size()); }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};
} // namespace snpp_dialogue

std::string KVBSnppMessageLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the CR of a CR LF pair is skipped, its LF then giving the blank, so "a\r\nb\rc"
        // becomes "a b c". The length test keeps a CR at the very end from reading past the text.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        line += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    }
    return line;
}

// Both pointers are kept raw, so connector and debugger must outlive the dialogue. The debugger
// may be null, the connector may not. timeout_ is kept beside the deadline for the failure text.
KVBSnppDialogue::KVBSnppDialogue(IKVBConnector* connector, IKVBDebugger* debugger, std::string renderTitle,
                                 LONG timeout)
    : connector_(connector), deadline_(connector, timeout), order_(connector), timeout_(timeout),
      debugger_(debugger), renderTitle_(std::move(renderTitle)) {}

void KVBSnppDialogue::Run(const KVBSnppPage& page) {
    using snpp_dialogue::WithoutLineBreaks;
    // The server speaks first, so this reply is read without a Send before it.
    Read("Connection", "220");
    const std::string pageCommand = "PAGE " + WithoutLineBreaks(page.phone) + "\r\n";
    Send(pageCommand, "PAGE", pageCommand, "250");
    const std::string user = WithoutLineBreaks(page.user);
    // Tested after stripping: a user of line breaks alone counts as none, and the password is then
    // not used.
    if (!user.empty()) {
        // Both holders end with this block, so they are wiped once LOGI is answered and also when
        // Send throws.
        const snpp_dialogue::WipedText password(WithoutLineBreaks(page.password));
        const snpp_dialogue::WipedText login("LOGI " + user +
                                             (password.Text().empty() ? "" : " " + password.Text()) + "\r\n");
        Send(login.Text(), "LOGI", "LOGI " + user + (password.Text().empty() ? "" : " *****") + "\r\n",
             "250");
    }
    const std::string mess = "MESS " + KVBSnppMessageLine(page.message) + "\r\n";
    Send(mess, "MESS", mess, "250");
    Send("SEND\r\n", "SEND", "SEND\r\n", "250");
    Quit();
}

void KVBSnppDialogue::Send(const std::string& command, const char* step, const std::string& shown,
                           const char* expected) {
    // Whatever waits here came after the previous reply was finished. Writing first would let it
    // pass for this command's answer. lastReply_ still holds the previous reply, which the failure
    // text names.
    if (const std::optional<KVBReplyOrder::Waiting> stray = order_.Take()) {
        TraceLines(KVBReceivedLines(stray->text));
        OutOfStep(step, stray->text);
    }
    Trace(">>> " + shown);
    const HRESULT written =
        snpp_dialogue::Guarded([&] { return connector_->WriteString(KVBBstrText(command).Get()); });
    if (FAILED(written))
        ThrowSimpleError((std::string("Can't send ") + step + " command").c_str(), renderTitle_.c_str(),
                         written);
    Read(step, expected);
}

void KVBSnppDialogue::Read(const char* step, const char* expected) {
    lastReply_.clear();
    // Started once per reply, not per line, so continuation lines share one time limit.
    deadline_.Start();
    bool judged = false;
    // The lines so far end in a continuation or help line: the reply goes on.
    bool open = true;
    // The line that left the replies out of step: it came after the reply, or with it and may not
    // follow it.
    std::optional<std::string> stray;
    // Ends at a stray line, or when the reply is closed and order_ has nothing waiting. Closing
    // sets lastReply_, so it is filled whichever way the loop ends.
    for (std::size_t lines = 0; !stray;) {
        std::string text;
        bool late = false;
        if (open) {
            ReadLine(step, text);
        } else if (std::optional<KVBReplyOrder::Waiting> waiting = order_.Take()) {
            // Lines that came with the reply are judged, a line cut where the bytes ended included: left
            // waiting, they would answer the next command.
            text = std::move(waiting->text);
            late = waiting->late;
            // A cut line such as "250 o" is read on to its end before it is judged. Late bytes are
            // not completed, since they fail the dialogue as they are.
            if (!text.ends_with("\r\n") && !late)
                ReadLine(step, text);
        } else {
            break;
        }
        const std::vector<std::string> received = KVBReceivedLines(text);
        lines += received.size();
        TraceLines(received);
        for (const std::string& line : received) {
            if (judged && (late || !KVBMayFollowReply(lastReply_, line))) {
                stray = line;
                break;
            }
            // Updated for lines after the judged one too: "250 ok" followed by "250-more" opens
            // the reading again, while lastReply_ stays "250 ok".
            open = !snpp_dialogue::IsLastReplyLine(line);
            if (!judged && !open) {
                judged = true;
                lastReply_ = line;
            }
        }
        // An open reply needs at least one more line, so 256 lines fail while it is open but pass
        // when the last of them closes it.
        if (!stray && (open ? lines >= kMaxReplyLines : lines > kMaxReplyLines))
            ThrowSimpleError((std::string("Can't read ") + step + " response: more than " +
                              std::to_string(kMaxReplyLines) + " lines")
                                 .c_str(),
                             renderTitle_.c_str(), E_FAIL);
    }
    // Checked before stray, so a refusal with further lines behind it is reported as rejected and
    // not as out of step.
    if (lastReply_.compare(0, std::strlen(expected), expected) != 0)
        ThrowSimpleError((std::string(step) + " rejected").c_str(), renderTitle_.c_str(), 1);
    if (stray)
        OutOfStep(step, *stray);
}

void KVBSnppDialogue::OutOfStep(const char* step, std::string_view stray) {
    ThrowSimpleError(KVBOutOfStepText(step, lastReply_, stray).c_str(), renderTitle_.c_str(), E_FAIL);
}

void KVBSnppDialogue::ReadLine(const char* step, std::string& text) {
    // The deadline is applied inside the callback, so it precedes every connector read made for
    // the line. ThrowIfFailed gives a returned failure the same path as a thrown one.
    KVBReadRestOfLine(text, [&](std::string_view terminator) {
        deadline_.Apply();
        vlm::Bstr read;
        try {
            vlm::ThrowIfFailed(
                connector_->ReadString(read.ReleaseAndGetAddressOf(), 0, KVBBstrText(terminator).Get()));
        } catch (const vlm::ComError& error) {
            ThrowSimpleError(
                (std::string("Can't read ") + step + " response (" + ReadFailure(error.what()) + ")").c_str(),
                renderTitle_.c_str(), error.Error());
        }
        return vlm::WideToAnsi(read.View());
    });
}

std::string KVBSnppDialogue::ReadFailure(std::string_view cause) const {
    // The expired deadline is asked first and wins over whatever words the connector used. Other
    // causes are flattened to one line, "a\r\nb" becoming "a b".
    if (deadline_.Expired() || cause.starts_with("Connection timeout"))
        return "timeout: no reply within " + std::to_string(timeout_) + " ms";
    if (cause.find("terminated connection") != std::string_view::npos)
        return "connection closed by the gateway";
    std::string flat(cause);
    std::replace(flat.begin(), flat.end(), '\r', ' ');
    std::erase(flat, '\n');
    return flat;
}

void KVBSnppDialogue::Quit() {
    // SEND was accepted, yet a sign-off answered otherwise leaves the page in doubt: a stray line may
    // have been taken for an earlier answer.
    Send("QUIT\r\n", "QUIT", "QUIT\r\n", "221");
    // The 221 has already confirmed the page, so a Close that fails does not fail the run.
    snpp_dialogue::Guarded([&] { return connector_->Close(); });
}

void KVBSnppDialogue::Trace(const std::string& record) {
    if (debugger_)
        debugger_->WriteLog(KVBBstrText(record).Get(), kKVBLogPlain, nullptr);
}

void KVBSnppDialogue::TraceLines(const std::vector<std::string>& lines) {
    std::string shown;
    // Lines handed over together form one record, each with its own "<<< " mark.
    for (const std::string& line : lines)
        shown += "<<< " + line + "\r\n";
    Trace(shown);
}
