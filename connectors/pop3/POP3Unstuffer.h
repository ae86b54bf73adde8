// Takes the body of a POP3 multi-line answer, as it arrives in pieces, back to the text it stands for:
// a "." that starts a line is dropped (the server doubled it), and the line "." ends the answer. The
// pieces may split a line anywhere, even between the dot and its line end.
#pragma once

#include <string>
#include <string_view>

class CKVBPOP3Unstuffer {
public:
    // Starts again at a line start, as after a status line.
    void Reset();
    // Appends the text of piece to out, up to the end line; nothing after it.
    void Feed(std::string_view piece, std::string& out);
    // The end line has arrived.
    bool Ended() const { return state_ == State::Ended; }

private:
    enum class State { InLine, LineStart, Dot, DotCR, Ended };
    State state_ = State::LineStart;
};
