// What a check did since it last saved the accounts file, one small append per message to a file
// beside it, so that a check killed between two saves loses at most the message under way: the next
// check of the account reads the journal back before it starts. The file is named after the accounts
// file and the account's name, so that no two names share one: the accounts file's name, ".check." and
// the name with every UTF-16 unit but an ASCII letter, digit, '-' or '_' written %XX (%uXXXX above
// 0xFF); a name too long for a file name goes by "#" and the MD5 of its UTF-16 units instead. An older
// version named it after the name's CRC-32 (the accounts file's name, ".", the CRC in hex, ".check"),
// which two names can share: Open moves such a journal to the new name once, when its first line names
// this account (or none), and leaves another account's where it is.
//
// The file's first line is 'A', TAB and the account it was written for (JournalAccount: its name, kind,
// server, port, user and folder); each further line is a kind, TAB and its text: 'R' a message
// processed (its UID), 'P' a removal asked for (a PendingRemovals line), 'C' a removal the server
// confirmed (its UID). A journal whose first line names another account (one changed to read another
// mailbox, an accounts file replaced) or none (a version before that line) is not read back: its
// removals could name another server's messages. Read says then what is dropped (Replay::Dropped). A
// save of the accounts file empties the journal; a check leaves no journal once it saved all it did,
// and `accounts remove` deletes it under the lock (Discard). The accounts file keeps its format.
//
// The journal is also the account's lock: Open takes an exclusive flock on it for as long as the object
// lives, so two checks of one account never run at once. Only a regular file is taken (opened without
// following a symbolic link and without waiting on a FIFO), and only up to kMaxJournalBytes: anything
// else at its path is not read back and is replaced.
//
// The appends are not synced: a killed process loses nothing that write() took, and the periodic save
// of the accounts file syncs what a machine's crash must not lose.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::host {

// The most a journal holds: a check saves the accounts file (which empties it) once it holds half of
// this, and an append that would pass it fails, so no check writes more; a larger file is not one of
// ours and is not read, which bounds what reading it back costs.
inline constexpr std::size_t kMaxJournalBytes = 8u * 1024 * 1024;

// The journal's account line: the fields joined by TABs, with '%', TAB, CR and LF in them as %XX.
std::string JournalAccount(const std::vector<std::string>& fields);
// The fields of an account line, as JournalAccount was given them.
std::vector<std::string> JournalAccountFields(std::string_view line);

class CheckJournal {
public:
    CheckJournal(const std::string& accountsPath, const std::u16string& name);
    ~CheckJournal();
    CheckJournal(const CheckJournal&) = delete;
    CheckJournal& operator=(const CheckJournal&) = delete;

    enum class Opened { Locked, Busy, Failed };
    // Opens the journal and takes the account's lock. Busy when another process holds it; Failed with
    // error set when the file cannot be had. note is set to a log line when what was at the path was
    // not a journal and is replaced.
    Opened Open(std::string& error, std::string& note);

    // What a journal written for another account held, which is not read back.
    struct Dropped {
        std::vector<std::string> account;  // its account line's fields
        std::size_t processed = 0;         // messages processed
        std::vector<std::string> removals; // the UIDs whose removal was asked and not confirmed
    };
    struct Replay {
        std::vector<std::u16string> processed;
        std::string pending; // PendingRemovals text
        std::vector<std::u16string> confirmed;
        std::string ignored; // why the journal is not read back, "" when it is
        Dropped dropped;     // when it was written for another account
    };
    // What the journal holds for account (JournalAccount's line); empty when there is none. After
    // Open; the appends name account from then on.
    Replay Read(const std::string& account);

    // One line per (kind, text), written in one write, after the account line when the journal is
    // empty. An error line, "" on success.
    std::string Append(const std::vector<std::pair<char, std::string>>& lines);
    // Empties the journal once the accounts file holds all it says. An error line, "" on success.
    std::string Clear();
    // What the journal holds now, in bytes.
    std::size_t Size() const { return size_; }
    // Deletes the journal, the lock still held (the account is removed). An error line, "" on success.
    std::string Discard();

private:
    // After the lock is taken on an empty journal: the journal an older version kept for this account
    // under its old name becomes this one. Busy while an older version's check holds it.
    Opened AdoptOldJournal(std::string& error);

    std::string path_;
    std::string oldPath_;
    std::u16string name_;
    std::string account_;
    int fd_ = -1;
    std::size_t size_ = 0;
};

} // namespace vlm::host
