// An IMAP user's folders on the shared Dovecot, seeded and read back with Python's imaplib
// (connectors/tests/peers/imap_mailbox.py), which the code under test never shares.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace imap_test {

// One message as Read cuts it out of the script's dump; text and header keep their line ends.
struct StoredMessage {
    unsigned uid = 0;
    std::string flags; // comma-separated as the server lists them, "-" for none
    std::string text;
    std::string header;
};

struct SeedMessage {
    std::string folder;
    std::string flags; // "-" for none, else comma-separated
    std::string text;
};

// Each call runs the script anew through Run and waits for its end, so the object holds only the
// login data, and a failed run surfaces as std::runtime_error.
class IMAPMailbox {
public:
    IMAPMailbox(int port, std::string user, std::string password)
        : port_(port), user_(std::move(user)), password_(std::move(password)) {}

    // Leaves INBOX and exactly the folders given, holding exactly the messages given.
    void Seed(const std::vector<std::string>& folders, const std::vector<SeedMessage>& messages) const {
        // One line per entry with tab-separated fields, folders ahead of messages: folder names
        // and flags must hold no tab or line break.
        std::string plan;
        for (const std::string& folder : folders)
            plan += "folder\t" + folder + "\n";
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const std::string path = Temp("message" + std::to_string(i) + ".eml");
            // The temporary stream closes at the end of this statement, so the file is complete
            // before Run starts the script.
            std::ofstream(path, std::ios::binary) << messages[i].text;
            plan += "message\t" + messages[i].folder + "\t" + messages[i].flags + "\t" + path + "\n";
        }
        const std::string planPath = Temp("seed.txt");
        std::ofstream(planPath, std::ios::binary) << plan;
        Run("seed < '" + planPath + "'");
    }

    std::vector<StoredMessage> Read(const std::string& folder) const {
        const std::string out = Run("dump '" + folder + "'");
        std::vector<StoredMessage> messages;
        std::size_t at = 0;
        while (at < out.size()) {
            // Only the head line ends at a newline; text and header follow as bytes counted by its
            // lengths, since they may hold newlines themselves. After "7 \Seen 5 3" the newline is
            // at 11, the text starts at 12, the header at 17 and the next head line at 20.
            const std::size_t end = out.find('\n', at);
            if (end == std::string::npos)
                throw std::runtime_error("imap_mailbox.py dump: " + out);
            char flags[512] = {};
            unsigned uid = 0;
            std::size_t textLength = 0;
            std::size_t headerLength = 0;
            // The width 511 leaves room for the closing zero, and "-" for no flags keeps the four
            // fields in place, as %s skips blanks.
            if (std::sscanf(out.substr(at, end - at).c_str(), "%u %511s %zu %zu", &uid, flags, &textLength,
                            &headerLength) != 4)
                throw std::runtime_error("imap_mailbox.py dump: " + out);
            at = end + 1;
            StoredMessage message{uid, flags, out.substr(at, textLength),
                                  out.substr(at + textLength, headerLength)};
            at += textLength + headerLength;
            messages.push_back(std::move(message));
        }
        return messages;
    }

    void Delete(const std::string& folder) const { Run("delete '" + folder + "'"); }

    // "delimiter\tname" per folder, as imaplib lists them.
    std::vector<std::string> Folders() const {
        std::vector<std::string> lines;
        const std::string out = Run("folders");
        for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(out.substr(at, end - at));
        return lines;
    }

private:
    // The process id keeps test programs running side by side apart; a later Seed in the same
    // process overwrites the earlier files.
    static std::string Temp(const std::string& name) {
        return ::testing::TempDir() + "imap_mailbox_" + std::to_string(getpid()) + "_" + name;
    }

    std::string Run(const std::string& action) const {
        const std::string command = "python3 " VLM_SOURCE_DIR "/connectors/tests/peers/imap_mailbox.py " +
                                    std::to_string(port_) + " '" + user_ + "' '" + password_ + "' " + action;
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            throw std::runtime_error("cannot run " + command);
        char piece[4096];
        while (std::size_t got = std::fread(piece, 1, sizeof piece, pipe))
            output.append(piece, got);
        // The output is read to its end first, so the script cannot block on a full pipe; any
        // nonzero exit status throws with what it printed.
        if (pclose(pipe) != 0)
            throw std::runtime_error(command + " failed: " + output);
        return output;
    }

    int port_;
    std::string user_;
    std::string password_;
};

} // namespace imap_test
