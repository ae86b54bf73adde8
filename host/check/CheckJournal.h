// What a check did since it last saved the accounts file, one small append per message to a file
// beside it (the accounts file's name, ".", the account name's CRC in hex, ".check"), so that a check
// killed between two saves loses at most the message under way: the next check of the account reads
// the journal back before it starts. Each line is a kind, TAB and its text: 'R' a message processed
// (its UID), 'P' a removal asked for (a PendingRemovals line), 'C' a removal the server confirmed (its
// UID). A save of the accounts file empties the journal. The accounts file keeps its format; a version
// without the journal ignores the file.
//
// The appends are not synced: a killed process loses nothing that write() took, and the periodic save
// of the accounts file syncs what a machine's crash must not lose.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vlm::host {

class CheckJournal {
public:
    CheckJournal(const std::string& accountsPath, const std::u16string& name);
    ~CheckJournal();
    CheckJournal(const CheckJournal&) = delete;
    CheckJournal& operator=(const CheckJournal&) = delete;

    struct Replay {
        std::vector<std::u16string> processed;
        std::string pending; // PendingRemovals text
        std::vector<std::u16string> confirmed;
    };
    // What the journal holds; empty when there is none.
    Replay Read() const;

    // One line per (kind, text), written in one write. An error line, "" on success.
    std::string Append(const std::vector<std::pair<char, std::string>>& lines);
    // Empties the journal once the accounts file holds all it says. An error line, "" on success.
    std::string Clear();

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace vlm::host
