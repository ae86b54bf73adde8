// `velmora broker` serving a folder of message files (the rfc822 kind) to Python poplib, getmail6
// and fetchmail: what each client stores, the identifiers, the lock file, and bad folders.
#include "host/tests/BrokerClient.h"
#include "host/tests/VelmoraRun.h"
#include "host/tests/peer/BrokerPeer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace rfc822_peer_test {

namespace {

using vlm::testing::BrokerPeer;
using vlm::testing::FilesIn;
using vlm::testing::PeerRun;
using vlm::testing::PeerScript;
using vlm::testing::ReadFile;
using vlm::testing::RunShell;
using vlm::testing::ShellWord;

// One message file and what must come out of it. kFixtures has to stay in the order in which the
// broker lists the files, by name with capitals before small letters: "Note 7.txt" is message 1,
// "README" 2, "crlf.msg" 3 and "lf.eml" 4. The tests use these positions as message numbers and
// write the count of 4 out in places, so a new entry has to go in at its sorted place and those
// numbers must follow.
struct Fixture {
    const char* name;
    // What Python's email parser must read as the Subject.
    const char* subject;
    std::string onDisk;
    std::string served; // as a client stores it: lines ended by LF
};

// Files as other programs drop them: LF and CR LF lines, lines "." and ".sig", a 0x1A in the text
// (data like any byte), a README without a dot, a blank in a name.
const Fixture kFixtures[] = {
    {"Note 7.txt", "note seven",
     "From: ann@example.org\nTo: bob@example.org\nSubject: note seven\n\nshort note\n",
     "From: ann@example.org\nTo: bob@example.org\nSubject: note seven\n\nshort note\n"},
    {"README", "no dot",
     "From: ann@example.org\nSubject: no dot\n\nread me\n\x1A"
     "after the end of text\n",
     "From: ann@example.org\nSubject: no dot\n\nread me\n\x1A"
     "after the end of text\n"},
    {"crlf.msg", "CRLF lines",
     "From: cid@example.org\r\nTo: bob@example.org\r\nSubject: CRLF lines\r\nMessage-ID: <c1@example.org>\r\n"
     "\r\nbody\r\n.\r\n..two dots\r\n-- \r\n.sig\r\n",
     "From: cid@example.org\nTo: bob@example.org\nSubject: CRLF lines\nMessage-ID: <c1@example.org>\n"
     "\nbody\n.\n..two dots\n-- \n.sig\n"},
    {"lf.eml", "LF lines",
     "From: dan@example.org\nTo: bob@example.org\nSubject: LF lines\n\nline one\n.\n.sig\nend\n",
     "From: dan@example.org\nTo: bob@example.org\nSubject: LF lines\n\nline one\n.\n.sig\nend\n"},
};

// Binary mode keeps CR LF and LF as given. The stream is a temporary, closed at the end of the
// statement, so the bytes are in the file before the broker or a client looks for them.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The octets the broker sends for a file: each line ended by CR LF.
std::size_t SentSize(const std::string& onDisk) {
    // "Note 7.txt" has five lines ended by LF in 74 bytes, so 79 octets are sent. A file of CR LF
    // lines keeps its size, and an empty one gives 0.
    std::size_t size = 0;
    for (std::size_t start = 0; start < onDisk.size();) {
        std::size_t end = onDisk.find('\n', start);
        // A last line without LF runs to the end of the file and still counts as a line.
        end = end == std::string::npos ? onDisk.size() : end;
        std::size_t content = end - start;
        // A CR belongs to the line end only when an LF follows it. In "a\r\nb" the first line
        // counts 1 + 2 and the second 1 + 2, which makes 6. The test for content > 0 keeps the
        // index from reaching back before an empty line.
        if (end < onDisk.size() && content > 0 && onDisk[end - 1] == '\r')
            --content;
        size += content + 2;
        // Steps over the LF, so a file that ends with one adds no empty line after it.
        start = end + 1;
    }
    return size;
}

// The id of a process that has ended.
pid_t EndedProcess() {
    // The child leaves through _exit, so it runs none of the test program's exit handlers and does
    // not write out its buffered output a second time.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    // Until it is waited for, an ended child still holds its process id and would look alive to a
    // check by id.
    waitpid(child, nullptr, 0);
    return child;
}

// Splits at LF only: a CR stays at the end of its line, so a message stored with CR LF does not
// compare equal to served text with LF.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether stored is served after header lines a client adds of its own (trace fields and their
// continuation lines).
::testing::AssertionResult StoredAsServed(const std::string& stored, const std::string& served) {
    const std::vector<std::string> got = Lines(stored), want = Lines(served);
    // Compares from the end, because clients put their own fields on top. With 9 stored and 5
    // served lines, the last 5 must be equal and the first 4 go to the loop below. The size check
    // comes first, since otherwise the iterator would step back before the beginning.
    if (got.size() < want.size() || !std::equal(want.begin(), want.end(), got.end() - want.size()))
        return ::testing::AssertionFailure() << "stored:\n" << stored << "\nserved:\n" << served;
    static const char* const kTrace[] = {"Received:", "Return-Path:", "Delivered-To:", "X-getmail-",
                                         "X-Fetchmail"};
    // Only the added lines are looked at. Each must be a known trace field or, starting with a
    // blank or tab, the continuation of one, so a line that the broker put in itself would fail
    // here.
    for (auto line = got.begin(); line != got.end() - want.size(); ++line) {
        bool known = !line->empty() && (line->front() == ' ' || line->front() == '\t');
        for (const char* field : kTrace)
            known = known || line->starts_with(field);
        if (!known)
            return ::testing::AssertionFailure() << "added line: " << *line << "\nstored:\n" << stored;
    }
    return ::testing::AssertionSuccess();
}

// SetUp lays out the folder but neither adds an account nor starts the broker, so a test can first
// put in more files or a lock file and then call AddSpool and StartBroker. Snapshot taken before
// and after the sessions shows whether the folder was left alone.
class Rfc822PeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        spool = home.Path() + "/spool";
        std::filesystem::create_directories(spool + "/archive");
        // A file in a sub-folder must not be served: the counts of 4 in the tests would be off if
        // it were.
        WriteFile(spool + "/archive/old.eml", "Subject: archived\n\nold\n");
        for (const Fixture& fixture : kFixtures)
            WriteFile(spool + "/" + fixture.name, fixture.onDisk);
    }

    // An ASSERT here ends this helper only and not the test that called it; the same holds for
    // StartBroker.
    void AddSpool(const std::vector<std::string>& more = {}, const std::string& flags = "0x40000") {
        std::vector<std::string> settings{"Account=spool", "Directory=" + spool, "LimitFlags=4",
                                          "Flags=" + flags};
        // Extra settings come after the common ones, as with CustomLock and LockFiles in the lock
        // test.
        settings.insert(settings.end(), more.begin(), more.end());
        ASSERT_EQ(broker.AddAccount("rfc822", "spool", "s3cret", settings), "");
    }
    void StartBroker() { ASSERT_TRUE(broker.Start()) << broker.Failure(); }

    // The output is the script's account of the session, greeting and login included, so callers
    // compare the whole text or look for its end or a part.
    PeerRun Poplib(const std::vector<std::string>& actions) {
        return vlm::testing::RunPoplib(broker, "spool", "s3cret", actions);
    }
    std::string Address() const { return broker.Host() + ":" + std::to_string(broker.Port()); }

    // The folder's files and their bytes, to see that nothing changed.
    std::map<std::string, std::string> Snapshot() const {
        // Sub-folders get an entry too. Comparing two maps therefore finds a changed file as well
        // as one that was added, such as a lock file left behind, or removed.
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(spool))
            files[entry.path().string()] =
                entry.is_regular_file() ? ReadFile(entry.path().string()) : "(folder)";
        return files;
    }

    // Declared before broker, which is built on it; members go in reverse order, so the folder
    // outlives the broker.
    vlm::testing::TempHome home;
    BrokerPeer broker{home};
    std::string spool;
};

TEST_F(Rfc822PeerTest, PoplibGetsEachFileAsItLiesWithTheIdentifiersOfItsNameSizeAndCreation) {
    // The id in the file must be that of no running process, or the lock would count as held and
    // the login would be refused.
    WriteFile(spool + "/vlmlock.lck",
              std::to_string(EndedProcess()) + "\n"); // left by a broker that was killed
    AddSpool();
    StartBroker();
    const std::string out = home.Path() + "/out";
    std::filesystem::create_directories(out);
    std::vector<std::string> actions{"stat", "uidl"};
    // POP3 counts messages from 1. Each is stored in a file named after its number, to be compared
    // with kFixtures below.
    for (std::size_t i = 1; i <= std::size(kFixtures); ++i)
        actions.push_back("retr:" + std::to_string(i) + ":" + out + "/" + std::to_string(i));
    // Message 3 is crlf.msg: two body lines reach as far as its lone dot. For message 1, 0 lines
    // ask for the header alone.
    actions.insert(actions.end(), {"top:3:2", "top:1:0", "quit"});
    const PeerRun run = Poplib(actions);
    ASSERT_EQ(run.status, 0) << run.output;

    std::string files;
    std::uintmax_t total = 0;
    // Goes through the files in list order, so that the script's identifiers come out in the order
    // of the UIDL answer.
    for (const Fixture& fixture : kFixtures) {
        files += " " + ShellWord(spool + "/" + fixture.name);
        total += SentSize(fixture.onDisk);
    }
    // The script works the identifiers out from the files, so the broker's are checked against a
    // second calculation and not against fixed text, which could not know the creation time.
    const PeerRun uids =
        RunShell("python3 " + ShellWord(PeerScript("mail_files.py")) + " rfc822-uid" + files);
    ASSERT_EQ(uids.status, 0) << uids.output;
    std::string expected = "welcome: +OK Velmora broker ready\nuser: +OK\n"
                           "pass: +OK Velmora RFC822 Files Broker locked and ready\n"
                           "stat: 4 " +
                           std::to_string(total) + "\nuidl: +OK\n";
    int n = 0;
    for (const std::string& uid : Lines(uids.output))
        expected += "uidl: " + std::to_string(++n) + " " + uid + "\n";
    n = 0;
    for (const Fixture& fixture : kFixtures) {
        // The size announced is that of the octets sent, with CR LF at each line end, and so
        // larger than the file when its lines end in LF.
        expected += "retr: +OK " + std::to_string(SentSize(fixture.onDisk)) +
                    " octets subject=" + fixture.subject + " defects=0\n";
        EXPECT_EQ(ReadFile(out + "/" + std::to_string(++n)), fixture.served) << fixture.name;
    }
    expected += "top: +OK top of message follows\n| From: cid@example.org\n| To: bob@example.org\n"
                "| Subject: CRLF lines\n| Message-ID: <c1@example.org>\n| \n| body\n| .\n"
                "top: +OK top of message follows\n| From: ann@example.org\n| To: bob@example.org\n"
                "| Subject: note seven\n| \n"
                "quit: +OK Velmora RFC822 Files Broker signing off\n";
    EXPECT_EQ(run.output, expected);
    // The session took over the stale lock and must remove its own at QUIT.
    EXPECT_FALSE(std::filesystem::exists(spool + "/vlmlock.lck"));
    EXPECT_NE(broker.Log().find("Removed the stale lock file " + spool +
                                "/vlmlock.lck of a session that ended without it"),
              std::string::npos)
        << broker.Log();
}

// Python's email parser reads each stored file without a defect, with the fixture's Subject.
void ExpectParsed(const std::vector<std::string>& stored) {
    std::string files;
    for (const std::string& path : stored)
        files += " " + ShellWord(path);
    const PeerRun parsed = RunShell("python3 " + ShellWord(PeerScript("mail_files.py")) + " parse" + files);
    ASSERT_EQ(parsed.status, 0) << parsed.output;
    // A set, because the clients store messages in an order of their own. It would hide a message
    // stored twice, so callers check the number of files before.
    std::set<std::string> subjects;
    for (const std::string& line : Lines(parsed.output)) {
        EXPECT_TRUE(line.ends_with(" defects=0")) << line;
        const std::size_t at = line.find(" subject=");
        // 9 is the length of " subject=" and 10 that of " defects=0". In "1 subject=no dot
        // defects=0", at is 1 and 26 - 1 - 9 - 10 leaves the 6 characters of "no dot".
        subjects.insert(line.substr(at + 9, line.size() - at - 9 - 10));
    }
    std::set<std::string> expected;
    for (const Fixture& fixture : kFixtures)
        expected.insert(fixture.subject);
    EXPECT_EQ(subjects, expected) << parsed.output;
}

// Finds the fixture by content, as the names of files in a maildir don't tell which message they
// hold. Null when none fits.
const Fixture* FixtureServedAs(const std::string& stored) {
    for (const Fixture& fixture : kFixtures)
        if (StoredAsServed(stored, fixture.served))
            return &fixture;
    return nullptr;
}

TEST_F(Rfc822PeerTest, GetmailStoresEveryMessageInItsMaildirAndDeletesTheFiles) {
    AddSpool();
    StartBroker();
    const std::string maildir = home.Path() + "/Maildir";
    const PeerRun run =
        vlm::testing::RunGetmail(broker, "spool", "s3cret", maildir, home.Path() + "/getmail", true);
    ASSERT_EQ(run.status, 0) << run.output << broker.Log();
    const std::vector<std::string> stored = FilesIn(maildir + "/new");
    ASSERT_EQ(stored.size(), std::size(kFixtures)) << run.output;
    // As many different fixtures as files means that no message was stored twice in place of
    // another.
    std::set<const Fixture*> seen;
    for (const std::string& path : stored) {
        const Fixture* fixture = FixtureServedAs(ReadFile(path));
        EXPECT_TRUE(fixture) << ReadFile(path);
        seen.insert(fixture);
    }
    EXPECT_EQ(seen.size(), std::size(kFixtures));
    ExpectParsed(stored);
    // The files of the messages are gone; the sub-folder was never a message.
    EXPECT_EQ(FilesIn(spool), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(spool + "/archive/old.eml"), "Subject: archived\n\nold\n");
}

TEST_F(Rfc822PeerTest, FetchmailKeepsTheFilesAndFetchesNothingTwiceWithUidl) {
    AddSpool();
    StartBroker();
    // Taken before the first session and compared after both, so neither run may leave a trace in
    // the folder.
    const auto before = Snapshot();
    const std::string mail = home.Path() + "/fetched", work = home.Path() + "/fetchmail";
    PeerRun run = vlm::testing::RunFetchmail(broker, "spool", "s3cret", mail, work, true, true);
    ASSERT_EQ(run.status, 0) << run.output << broker.Log();
    // The word struct is needed, since the function stat hides the type of the same name.
    struct stat rc {};
    ASSERT_EQ(stat((work + "/fetchmailrc").c_str(), &rc), 0);
    // fetchmail refuses a control file that others have access to.
    EXPECT_EQ(rc.st_mode & 0777, 0600u);
    std::vector<std::string> stored = FilesIn(mail);
    ASSERT_EQ(stored.size(), std::size(kFixtures)) << run.output;
    // fetchmail reads in list order, which is by name.
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_TRUE(StoredAsServed(ReadFile(stored[i]), kFixtures[i].served)) << kFixtures[i].name;
    ExpectParsed(stored);
    EXPECT_EQ(Snapshot(), before);

    // Every identifier is known now: the second run finds no new mail (status 1).
    run = vlm::testing::RunFetchmail(broker, "spool", "s3cret", mail, work, true, true);
    EXPECT_EQ(run.status, 1) << run.output;
    // The status alone would not show a message delivered again; the number of files does.
    EXPECT_EQ(FilesIn(mail).size(), std::size(kFixtures));
    EXPECT_EQ(Snapshot(), before);
}

// A raw client logged in to the spool account: it holds the folder until it quits or is dropped.
std::unique_ptr<vlm::testing::BrokerTestClient> Holder(const std::string& address) {
    auto client = std::make_unique<vlm::testing::BrokerTestClient>(address);
    // Takes the greeting. USER and PASS then go out together, so two answers follow, and the first
    // is dropped.
    client->Line();
    client->Send("USER spool\r\nPASS s3cret\r\n");
    client->Line();
    // Waiting for this answer makes sure that the folder is locked before the caller goes on.
    EXPECT_EQ(client->Line(), "+OK Velmora RFC822 Files Broker locked and ready\r\n");
    return client;
}

// The client gets this same answer whether the folder is locked, missing, unset or unreadable;
// only the log tells the cases apart. Tests match it at the end of the output, after the greeting
// and the answer to USER.
const std::string kRefused = "pass: error: -ERR unable to lock maildrop\n";

TEST_F(Rfc822PeerTest, SessionsAndOtherProgramsLockFilesKeepEachOtherAway) {
    // The lock files lie outside the spool, so Snapshot does not see them.
    const std::string locks = home.Path() + "/locks";
    std::filesystem::create_directories(locks);
    // LockFiles holds a pattern, an empty line and a plain path. The empty line must neither stop
    // the reading of the list nor count as a lock itself.
    AddSpool({"CustomLock=" + locks + "/spool.lck", "LockFiles=" + locks + "/*.lk\n\n" + locks + "/in.lock"},
             "0x60000");
    StartBroker();
    const auto before = Snapshot();
    {
        // The custom lock file takes the place of vlmlock.lck and is there only while the session
        // lasts.
        auto holder = Holder(Address());
        EXPECT_TRUE(std::filesystem::exists(locks + "/spool.lck"));
        EXPECT_FALSE(std::filesystem::exists(spool + "/vlmlock.lck"));
        const PeerRun second = Poplib({"stat"});
        EXPECT_TRUE(second.output.ends_with(kRefused)) << second.output;
        holder->Send("QUIT\r\n");
        EXPECT_EQ(holder->Line(), "+OK Velmora RFC822 Files Broker signing off\r\n");
    }
    EXPECT_FALSE(std::filesystem::exists(locks + "/spool.lck"));
    // "mail.lk" is caught by the pattern and "in.lock" by the path after the empty line. An empty
    // file is enough to lock.
    for (const char* foreign : {"mail.lk", "in.lock"}) {
        WriteFile(locks + "/" + foreign, "");
        const PeerRun run = Poplib({"stat"});
        EXPECT_TRUE(run.output.ends_with(kRefused)) << foreign << run.output;
        // Removed before the next round, so that each refusal comes from one file alone.
        std::filesystem::remove(locks + "/" + foreign);
    }
    // With all lock files gone the login works again, so the refused sessions left nothing held.
    const PeerRun free = Poplib({"stat", "quit"});
    EXPECT_NE(free.output.find("stat: 4 "), std::string::npos) << free.output;
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(Rfc822PeerTest, LoginAfterTheBrokerWasKilledTakesOverItsLockFile) {
    AddSpool();
    StartBroker();
    auto holder = Holder(Address());
    // Killed while the session is open, the broker has no chance to remove its lock. The client is
    // dropped only afterwards, since a living broker would end the session and release the folder.
    broker.Kill();
    holder.reset();
    // Without the file left behind, the rest of the test would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(spool + "/vlmlock.lck"));

    // The account is not added again: the new broker finds it in the same home.
    StartBroker();
    const PeerRun run = Poplib({"stat", "quit"});
    EXPECT_NE(run.output.find("stat: 4 "), std::string::npos) << run.output;
    EXPECT_NE(broker.Log().find("Removed the stale lock file " + spool +
                                "/vlmlock.lck of a session that ended without it"),
              std::string::npos)
        << broker.Log();
    EXPECT_FALSE(std::filesystem::exists(spool + "/vlmlock.lck"));
}

TEST_F(Rfc822PeerTest, FoldersItCannotServeAreRefusedWithALogLineAndLeftAsTheyAre) {
    const std::string broken = home.Path() + "/broken";
    std::filesystem::create_directories(broken);
    WriteFile(broken + "/1.eml", "Subject: kept\n\nkept\n");
    // The link points to a file that does not exist: the name is in the folder, but opening it
    // fails. One such entry refuses the whole folder, although 1.eml could be read.
    std::filesystem::create_symlink(broken + "/gone.eml", broken + "/dangling.eml");
    // Each case pairs a folder with the log text that must name its reason.
    const struct {
        const char* account;
        std::string directory;
        std::string logged;
    } kCases[] = {
        {"nofolder", home.Path() + "/none", "Can't lock file:  " + home.Path() + "/none/vlmlock.lck"},
        {"emptyfolder", "", "Login refused: the account's Directory is empty"},
        {"unreadable", broken, "Can't open message file:  " + broken + "/dangling.eml"},
    };
    for (const auto& step : kCases)
        ASSERT_EQ(broker.AddAccount("rfc822", step.account, "pw",
                                    {"Directory=" + step.directory, "LimitFlags=4", "Flags=0x40000"}),
                  "");
    AddSpool();
    StartBroker();
    // Covers the good folder only; the broken one is checked by itself after the loop.
    const auto before = Snapshot();
    for (const auto& step : kCases) {
        const PeerRun run = vlm::testing::RunPoplib(broker, step.account, "pw", {"stat"});
        EXPECT_TRUE(run.output.ends_with(kRefused)) << step.account << run.output;
        EXPECT_NE(broker.Log().find(step.logged), std::string::npos) << step.account << broker.Log();
    }
    EXPECT_EQ(ReadFile(broken + "/1.eml"), "Subject: kept\n\nkept\n");
    // A login refused over one file must not leave the folder locked.
    EXPECT_FALSE(std::filesystem::exists(broken + "/vlmlock.lck"));
    // The broker lives on and serves the good folder.
    const PeerRun good = Poplib({"stat", "quit"});
    EXPECT_NE(good.output.find("stat: 4 "), std::string::npos) << good.output;
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(broker.Stop(), 0);
}

TEST_F(Rfc822PeerTest, RulesSeeEachFileAndMarkWhatTheyMatchWithoutChangingIt) {
    // By name the file falls between "Note 7.txt" and "README", which makes it message 2 in this
    // test.
    const std::string order = "From: shop@example.org\nSubject: Order 17\n\nTwo chairs.\n";
    WriteFile(spool + "/Order 17.eml", order);
    AddSpool();
    StartBroker();
    const std::string out = home.Path() + "/order";
    const PeerRun run = Poplib({"uidl", "retr:2:" + out, "quit"});
    // The identifier holds the name in capitals without its blank, then the size on disk, here 54
    // and not the 58 octets sent. What follows is left open, as it changes with each run.
    EXPECT_NE(run.output.find("uidl: 2 VLM105:ORDER17:EML:" + std::to_string(order.size()) + ":"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("subject=[ORDER] Order 17 defects=0"), std::string::npos) << run.output;
    // The mark is in the client's copy alone; the next check finds the file as it was written.
    EXPECT_EQ(ReadFile(out), "From: shop@example.org\nSubject: [ORDER] Order 17\n\nTwo chairs.\n");
    EXPECT_EQ(ReadFile(spool + "/Order 17.eml"), order);
}

} // namespace

} // namespace rfc822_peer_test
