#include "connectors/pop3/POP3Unstuffer.h"

#include "connectors/LineStartDot.h"

void CKVBPOP3Unstuffer::Reset() {
    state_ = State::LineStart;
}

void CKVBPOP3Unstuffer::Feed(std::string_view piece, std::string& out) {
    std::size_t i = 0;
    while (i < piece.size() && state_ != State::Ended) {
        switch (state_) {
        case State::InLine: {
            // Only a line that starts with a dot needs a look: the lines before it go in whole.
            const std::size_t dotLine = KVBFindLineStartDot(piece, i);
            if (dotLine == std::string_view::npos) {
                out.append(piece.substr(i));
                i = piece.size();
                if (piece.back() == '\n')
                    state_ = State::LineStart;
            } else {
                out.append(piece.substr(i, dotLine + 1 - i));
                i = dotLine + 1;
                state_ = State::LineStart;
            }
            break;
        }
        case State::LineStart:
            if (piece[i] == '.') {
                state_ = State::Dot;
                ++i;
            } else {
                state_ = State::InLine;
            }
            break;
        case State::Dot:
            // The leading dot is dropped whatever follows it; only ".\r\n" alone ends the answer.
            if (piece[i] == '\r') {
                state_ = State::DotCR;
                ++i;
            } else {
                state_ = State::InLine;
            }
            break;
        case State::DotCR:
            if (piece[i] == '\n') {
                state_ = State::Ended;
            } else {
                out.push_back('\r');
                state_ = State::InLine;
            }
            break;
        case State::Ended:
            break;
        }
    }
}
