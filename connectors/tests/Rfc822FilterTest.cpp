// The RFC 822 directory store in a session with a raw client: what it lists, how it serves the
// files' text, what QUIT deletes, and the logins it refuses.
#include "connectors/stores/Rfc822Filter.h"
#include "accounts/AccountFlags.h"
#include "connectors/tests/StoreTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace rfc822_filter_test {

namespace {

using broker_test::BrokerServer;
using broker_test::RawClient;
using store_test::ReadFile;
using store_test::WriteFile;

// Sessions against CKVBRFC822Filter over real files: a test writes messages into folder, logs a
// raw client in, and compares the answers, the log and what is left in the folder.
class Rfc822FilterTest : public store_test::FilterSessionTest<CKVBRFC822Filter> {
protected:
    Rfc822FilterTest() : FilterSessionTest("+OK Velmora RFC822 Files Broker locked and ready\r\n") {}

    // An account whose Directory is folder, with further custom properties such as Mask or
    // LockFiles put on top. The puts go through the array got from the account itself, and the
    // Mask cases count on the session seeing them there.
    ComPtr<IKVBUser> DirectoryAccount(LONG flags = kKVBRfc822BrokerLogin,
                                      std::initializer_list<std::pair<const char*, std::string>> more = {}) {
        ComPtr<IKVBUser> made = Account(CLSID_KVBRFC822Account, flags, {{"Directory", folder}});
        ComPtr<IKVBPropertyArray> props;
        made->get_CustomProperties(props.ReleaseAndGetAddressOf());
        for (const auto& [name, value] : more)
            props->put_ItemByName(store_test::BstrOf(name).Get(), *vlm::Variant(vlm::AnsiToWide(value)));
        return made;
    }

    // The last field of an expected UID: the file's creation time in 100 ns ticks since 1601, cut
    // to its low 32 bits. Those bits wrap about every 429 seconds, so the value does not say which
    // of two files is older.
    static std::uint32_t CreationLow(const std::string& path) {
        struct statx info {};
        EXPECT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info), 0);
        // The birth time counts only if statx reports it in stx_mask, as some file systems keep
        // none. The modification time then takes its place, and the field changes when the file is
        // written again.
        const statx_timestamp& t = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
        // 11644473600 seconds lie between the start of 1601 and that of 1970, so the first tick of
        // 1970 is 116444736000000000 before the cut to 32 bits.
        const std::int64_t ticks = (t.tv_sec + std::int64_t{11644473600}) * 10000000 + t.tv_nsec / 100;
        return static_cast<std::uint32_t>(ticks);
    }

    bool LogMentions(std::string_view text) const { return logger->Mentions(text); }
};

// The answer to RETR of a message served as served (lines ended by CR LF, unstuffed): its octets in
// the status line, its lines stuffed.
std::string RetrAnswer(const std::string& served) {
    // The status line counts served, not stuffed: "a\r\n.b\r\n" is announced as 7 octets though 8
    // go out before the closing dot line.
    std::string stuffed;
    for (std::size_t start = 0; start < served.size();) {
        std::size_t end = served.find("\r\n", start);
        // Text after the last CR LF counts as a line and ends the loop. The closing dot would then
        // stick to it, which is why served has to end in CR LF.
        end = end == std::string::npos ? served.size() : end + 2;
        if (served[start] == '.')
            stuffed += '.';
        stuffed.append(served, start, end - start);
        start = end;
    }
    return "+OK " + std::to_string(served.size()) + " octets\r\n" + stuffed + ".\r\n";
}

// The fields are the name up to its first dot, the extension after its last dot, the size and the
// creation value. Spaces are dropped and ASCII letters raised, while "ï" stays as it is. A name
// without a dot gets MSG, but "msg." keeps an empty extension.
TEST(Rfc822Uid, FieldsComeFromTheFileName) {
    const struct {
        const char* name;
        const char* expected;
    } kCases[] = {
        {"Order 17.eml", "VLM105:ORDER17:EML:1234:99"},
        {"README", "VLM105:README:MSG:1234:99"},
        {"msg.", "VLM105:MSG::1234:99"},
        {"a.b.txt", "VLM105:A:TXT:1234:99"},
        {".hidden", "VLM105::HIDDEN:1234:99"},
        {"Ünï code.Eml", "VLM105:ÜNïCODE:EML:1234:99"},
    };
    for (const auto& step : kCases)
        EXPECT_EQ(CKVBRFC822Filter::UidOf(step.name, 1234, 99), step.expected) << step.name;
}

TEST_F(Rfc822FilterTest, ListsRegularFilesOfTextByNameAndSkipsItsLockAndSubFolders) {
    for (const char* name : {"b.eml", "a.eml", "c.txt", "README"})
        WriteFile(folder + "/" + name, std::string("Subject: ") + name + "\n\nbody\n");
    std::filesystem::create_directories(folder + "/sub");
    // Opening a FIFO for reading normally waits for a writer, so a listing that opened this entry
    // before looking at its type could hang here.
    mkfifo((folder + "/pipe.eml").c_str(), 0600);
    // No message yet: a file that is empty or holds line ends alone.
    WriteFile(folder + "/empty.eml", "");
    WriteFile(folder + "/blank.eml", "\r\n\n");
    // Mask counts only with kKVBRfc822Mask set: the first case has "*.eml" without the flag and
    // still lists all four files. An empty mask and "*.*" let README through although it has no
    // dot. README comes first because capitals sort before small letters in byte order.
    const struct {
        LONG flags;
        const char* mask;
        std::vector<std::string> listed;
    } kCases[] = {
        {kKVBRfc822BrokerLogin, "*.eml", {"README", "a.eml", "b.eml", "c.txt"}},
        {kKVBRfc822BrokerLogin | kKVBRfc822Mask, "*.eml", {"a.eml", "b.eml"}},
        {kKVBRfc822BrokerLogin | kKVBRfc822Mask, "", {"README", "a.eml", "b.eml", "c.txt"}},
        {kKVBRfc822BrokerLogin | kKVBRfc822Mask, "*.*", {"README", "a.eml", "b.eml", "c.txt"}},
    };
    for (const auto& step : kCases) {
        ComPtr<IKVBUser> account = DirectoryAccount(step.flags, {{"Mask", step.mask}});
        BrokerServer server;
        auto client = LoggedIn(server, account.Get());
        std::string expected = "+OK\r\n";
        std::string sizes;
        std::uintmax_t octets = 0;
        for (std::size_t i = 0; i < step.listed.size(); ++i) {
            const std::string path = folder + "/" + step.listed[i];
            // The UID carries the size on disk, LIST the size as sent. For a.eml these are 21 and
            // 24, as each of its three LFs grows to CR LF.
            const auto size = static_cast<std::uint32_t>(std::filesystem::file_size(path));
            expected += std::to_string(i + 1) + " " +
                        CKVBRFC822Filter::UidOf(step.listed[i], size, CreationLow(path)) + "\r\n";
            // Three lines, each sent with CR LF.
            sizes += std::to_string(i + 1) + " " + std::to_string(size + 3) + "\r\n";
            octets += size + 3;
        }
        EXPECT_EQ(client->AskAll("UIDL"), expected + ".\r\n") << step.flags << step.mask;
        EXPECT_EQ(client->AskAll("LIST"), "+OK " + std::to_string(step.listed.size()) + " messages (" +
                                              std::to_string(octets) + ") octets\r\n" + sizes + ".\r\n");
        EXPECT_TRUE(std::filesystem::exists(folder + "/vlmlock.lck"));
        EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora RFC822 Files Broker signing off\r\n");
        // The server is joined before the folder is looked at, so the check for the removed lock
        // does not race with the end of the session.
        server.Join();
        EXPECT_FALSE(std::filesystem::exists(folder + "/vlmlock.lck"));
    }
    // The pipe, the sub-folder and the files without text were passed over quietly, not reported
    // as files that failed to open.
    EXPECT_FALSE(LogMentions("Can't open message file"));
}

// Every byte of a file is served, 0x1A and NUL too; the octets told are those sent.
TEST_F(Rfc822FilterTest, ServesEveryByteWithCrLfLinesAndTheOctetsSent) {
    const std::string lf = "Subject: lf\n\nfirst\n.\n.sig\nlast";
    // The literal is split after \x1A because the "a" of "after" is a hex digit and would be read
    // as part of the escape. The lone CR in "a\rb" is no line end and has to come through
    // unchanged.
    const std::string crlf = "Subject: crlf\r\nX: a\rb\r\n\r\n..two\r\n\r\nend\r\n\x1A"
                             "after the end of text\r\n";
    // A header with no blank line after it. The served form has two more CR LF after the X-Long
    // line: one ends the header, the other is an empty body line.
    const std::string headerOnly = "Subject: no body\nX-Long: " + std::string(70000, 'x') + "\n";
    // Built by count, since a NUL inside a plain literal would end the text when it is appended as
    // a C string.
    const std::string nul(1, '\0');
    // The CR before a CR LF is kept, and so is the one at the very end, which gets a CR LF of its
    // own: "end\r" is sent as "end\r\r\n". The run of 70000 characters makes a line longer than 64
    // KiB.
    const std::string binary = "Subject: bin\n\nA\x1A" + nul + "B\n\x1A\n" + std::string(70000, 'y') +
                               "\r\r\ntail without line end\r";
    WriteFile(folder + "/1.eml", lf);
    WriteFile(folder + "/2.eml", crlf);
    WriteFile(folder + "/3.eml", headerOnly);
    WriteFile(folder + "/4.eml", binary);
    const std::string served[] = {
        "Subject: lf\r\n\r\nfirst\r\n.\r\n.sig\r\nlast\r\n",
        "Subject: crlf\r\nX: a\rb\r\n\r\n..two\r\n\r\nend\r\n\x1A"
        "after the end of text\r\n",
        "Subject: no body\r\nX-Long: " + std::string(70000, 'x') + "\r\n\r\n\r\n",
        "Subject: bin\r\n\r\nA\x1A" + nul + "B\r\n\x1A\r\n" + std::string(70000, 'y') +
            "\r\r\ntail without line end\r\r\n",
    };
    ComPtr<IKVBUser> account = DirectoryAccount();
    BrokerServer server;
    auto client = LoggedIn(server, account.Get());

    std::string listing;
    std::size_t octets = 0;
    for (std::size_t i = 0; i < std::size(served); ++i) {
        listing += std::to_string(i + 1) + " " + std::to_string(served[i].size()) + "\r\n";
        octets += served[i].size();
    }
    EXPECT_EQ(client->AskAll("LIST"),
              "+OK 4 messages (" + std::to_string(octets) + ") octets\r\n" + listing + ".\r\n");
    for (std::size_t i = 0; i < std::size(served); ++i) {
        EXPECT_EQ(client->AskAll("RETR " + std::to_string(i + 1)), RetrAnswer(served[i])) << i + 1;
        EXPECT_TRUE(LogMentions("<<< +OK " + std::to_string(served[i].size()) + " octets\r\n")) << i + 1;
    }
    // The two body lines hold 0x1A and NUL, so neither byte may end the text early in TOP either.
    EXPECT_EQ(client->AskAll("TOP 4 2"),
              "+OK top of message follows\r\nSubject: bin\r\n\r\nA\x1A" + nul + "B\r\n\x1A\r\n.\r\n");
    // TOP counts body lines after the blank line: 0 gives the header alone, and 99 stops at the
    // end of the message. Stuffing adds one dot to whatever the line starts with, so "..two" goes
    // out as "...two". Message numbers start at 1, hence the refusal of 0 as well as 5.
    client->ExpectAnswers({
        {"TOP 1 0", "+OK top of message follows\r\nSubject: lf\r\n\r\n.\r\n"},
        {"TOP 1 2", "+OK top of message follows\r\nSubject: lf\r\n\r\nfirst\r\n..\r\n.\r\n"},
        {"TOP 1 99",
         "+OK top of message follows\r\nSubject: lf\r\n\r\nfirst\r\n..\r\n..sig\r\nlast\r\n.\r\n"},
        {"TOP 2 1", "+OK top of message follows\r\nSubject: crlf\r\nX: a\rb\r\n\r\n...two\r\n.\r\n"},
        {"TOP 5 1", "-ERR no such message\r\n"},
        {"TOP 0 1", "-ERR no such message\r\n"},
    });
    // DELE hides the message from later commands but leaves the file alone. RSET takes the mark
    // back, so the QUIT below finds nothing to delete and 1.eml keeps its original bytes.
    EXPECT_EQ(client->Ask("DELE 1"), "+OK message 1 deleted\r\n");
    EXPECT_EQ(client->Ask("TOP 1 0"), "-ERR no such message\r\n");
    client->Ask("RSET");
    EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora RFC822 Files Broker signing off\r\n");
    server.Join();
    EXPECT_EQ(ReadFile(folder + "/1.eml"), lf);
}

TEST_F(Rfc822FilterTest, QuitDeletesTheFilesOfDeletedMessagesAndOwnsUpToFailures) {
    for (const char* name : {"1.eml", "2.eml", "3.eml"})
        WriteFile(folder + "/" + name, "Subject: x\n\nbody\n");
    ComPtr<IKVBUser> account = DirectoryAccount();
    {
        BrokerServer server;
        auto client = LoggedIn(server, account.Get());
        EXPECT_EQ(client->Ask("DELE 2"), "+OK message 2 deleted\r\n");
        EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora RFC822 Files Broker signing off\r\n");
        server.Join();
        EXPECT_FALSE(std::filesystem::exists(folder + "/2.eml"));
        EXPECT_TRUE(std::filesystem::exists(folder + "/1.eml"));
        EXPECT_TRUE(std::filesystem::exists(folder + "/3.eml"));
    }
    // A file that cannot be removed (a folder took its place): the others go, the client hears of
    // it, and the folder is unlocked.
    BrokerServer server;
    auto client = LoggedIn(server, account.Get());
    EXPECT_EQ(client->Ask("DELE 1"), "+OK message 1 deleted\r\n");
    // Numbers are given anew in each session: with 2.eml gone, message 2 is now 3.eml.
    EXPECT_EQ(client->Ask("DELE 2"), "+OK message 2 deleted\r\n");
    std::filesystem::remove(folder + "/1.eml");
    // The entry inside matters: an empty folder could be removed by a call that also takes
    // directories, a filled one cannot.
    std::filesystem::create_directories(folder + "/1.eml/inside");
    EXPECT_EQ(client->Ask("QUIT"), "-ERR some deleted messages not removed\r\n");
    server.Join();
    EXPECT_TRUE(client->Line().empty());
    EXPECT_FALSE(std::filesystem::exists(folder + "/3.eml"));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/1.eml"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/vlmlock.lck"));
    EXPECT_TRUE(LogMentions("Can't delete file:  " + folder + "/1.eml\nError code: "));
}

TEST_F(Rfc822FilterTest, RefusesLoginsItCannotServeAndChangesNothing) {
    WriteFile(folder + "/1.eml", "Subject: x\n\nbody\n");
    // The accounts are made by functions so that each case changes the folder just before its own
    // login. The order counts: the foreign lock case leaves in.lk behind and the case after it
    // removes it. With the lock file in the missing folder the locking fails first; with
    // CustomLock elsewhere the login gets as far as reading the folder.
    const struct {
        const char* what;
        std::function<ComPtr<IKVBUser>()> account;
        const char* logged; // null: nothing is logged
    } kCases[] = {
        {"empty Directory",
         [&] {
             return Account(CLSID_KVBRFC822Account, kKVBRfc822BrokerLogin, {{"Directory", ""}});
         },
         "Login refused: the account's Directory is empty"},
        {"missing folder",
         [&] {
             return Account(CLSID_KVBRFC822Account, kKVBRfc822BrokerLogin, {{"Directory", folder + "/none"}});
         },
         "Can't lock file:  "},
        {"missing folder, lock elsewhere",
         [&] {
             return Account(CLSID_KVBRFC822Account, kKVBRfc822BrokerLogin | kKVBRfc822CustomLock,
                            {{"Directory", folder + "/none"}, {"CustomLock", folder + "/elsewhere.lck"}});
         },
         "Can't read message folder:  "},
        {"foreign lock",
         [&] {
             WriteFile(folder + "/in.lk", "");
             return DirectoryAccount(kKVBRfc822BrokerLogin, {{"LockFiles", folder + "/*.lk"}});
         },
         nullptr},
        {"unreadable entry",
         [&] {
             std::filesystem::remove(folder + "/in.lk");
             // A link to nothing cannot be opened. Such an entry refuses the whole login instead
             // of being left out of the listing.
             std::filesystem::create_symlink(folder + "/gone", folder + "/dangling.eml");
             return DirectoryAccount();
         },
         "Can't open message file:  "},
    };
    for (const auto& step : kCases) {
        ComPtr<IKVBUser> account = step.account();
        // The log grows over all cases, so the search starts at the lines added by this one; an
        // earlier case's text cannot satisfy it.
        const std::size_t before = logger->Lines().size();
        BrokerServer server;
        std::string answer;
        auto client = Session(server, account.Get(), answer);
        server.Join();
        EXPECT_EQ(answer, "-ERR unable to lock maildrop\r\n") << step.what;
        const std::vector<std::string> lines = logger->Lines();
        // Starting at true for a null text also keeps find from being called with null, as the ||
        // below then stops at its left side.
        bool found = step.logged == nullptr;
        for (std::size_t i = before; i < lines.size(); ++i)
            found = found || lines[i].find(step.logged) != std::string::npos;
        EXPECT_TRUE(found) << step.what;
        EXPECT_FALSE(std::filesystem::exists(folder + "/vlmlock.lck")) << step.what;
        EXPECT_EQ(ReadFile(folder + "/1.eml"), "Subject: x\n\nbody\n");
    }
}

TEST_F(Rfc822FilterTest, SecondSessionIsRefusedWhileTheFirstHoldsTheFolder) {
    WriteFile(folder + "/1.eml", "Subject: x\n\nbody\n");
    ComPtr<IKVBUser> account = DirectoryAccount();
    BrokerServer first;
    auto holder = LoggedIn(first, account.Get());
    {
        BrokerServer second;
        std::string answer;
        auto refused = Session(second, account.Get(), answer);
        second.Join();
        EXPECT_EQ(answer, "-ERR unable to lock maildrop\r\n");
    }
    // The 17 bytes on disk plus one CR for each of three lines give 20. The refused login has not
    // disturbed the first session or its lock.
    EXPECT_EQ(holder->Ask("STAT"), "+OK 1 20\r\n");
    // A file gone after the listing: the client gets "-ERR", the log says why.
    std::filesystem::remove(folder + "/1.eml");
    EXPECT_EQ(holder->Ask("RETR 1"), "-ERR\r\n");
    EXPECT_TRUE(LogMentions("Can't open file for reading:  " + folder + "/1.eml\nError code: 2"));
    // A folder in its place opens but cannot be read: TOP, whose answer has not left yet, says so.
    std::filesystem::create_directories(folder + "/1.eml");
    EXPECT_EQ(holder->Ask("TOP 1 0"), "-ERR message cannot be read\r\n");
    // One space after the colon here, two in the text above: the failed read and the failed open
    // log different texts, and the test tells them apart by that.
    EXPECT_TRUE(LogMentions("Can't open file for reading: " + folder +
                            "/1.eml\nError code: " + std::to_string(EISDIR)));
    EXPECT_EQ(holder->Ask("NOOP"), "+OK\r\n");
    EXPECT_EQ(holder->Ask("QUIT"), "+OK Velmora RFC822 Files Broker signing off\r\n");
    first.Join();
    // A new login works once the holder has quit. It finds no message, since 1.eml is a folder by
    // now.
    BrokerServer third;
    auto after = LoggedIn(third, account.Get());
    EXPECT_EQ(after->Ask("STAT"), "+OK 0 0\r\n");
    after->Ask("QUIT");
}

} // namespace

} // namespace rfc822_filter_test
