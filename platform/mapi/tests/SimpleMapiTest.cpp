// The Simple MAPI entry points as a mail client reaches them: loaded by path, taken by name, over the
// same profile folders as Extended MAPI.
#include "platform/mapi/SimpleMapi.h"
#include "platform/testing/TempHome.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sodium.h>

#include <ctime>

namespace {

struct SimpleProvider {
    void* library = dlopen(VLM_MAPI_PROVIDER_PATH, RTLD_NOW | RTLD_LOCAL);
    LPMAPILOGON Logon = Take<LPMAPILOGON>("MAPILogon");
    LPMAPILOGOFF Logoff = Take<LPMAPILOGOFF>("MAPILogoff");
    LPMAPIFINDNEXT FindNext = Take<LPMAPIFINDNEXT>("MAPIFindNext");
    LPMAPIREADMAIL ReadMail = Take<LPMAPIREADMAIL>("MAPIReadMail");
    LPMAPIDETAILS Details = Take<LPMAPIDETAILS>("MAPIDetails");
    LPMAPIFREEBUFFER FreeBuffer = Take<LPMAPIFREEBUFFER>("MAPIFreeBuffer");
    LPMAPIDELETEMAIL DeleteMail = Take<LPMAPIDELETEMAIL>("MAPIDeleteMail");

    template <class F> F Take(const char* name) {
        return library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
    }
};

SimpleProvider& Simple() {
    static SimpleProvider provider;
    return provider;
}

LPSTR Text(const char* text) {
    return const_cast<LPSTR>(text);
}

std::string Or(const char* text, const char* missing = "(null)") {
    return text ? text : missing;
}

// 2024-01-15 08:05:00 UTC and 2024-07-01 23:30:00 UTC.
constexpr const char* kWinter = "2024-01-15 08:05:00";
constexpr const char* kSummer = "2024-07-01 23:30:00";

class SimpleMapiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Simple().library) << dlerror();
        ASSERT_TRUE(Simple().Logon && Simple().Logoff && Simple().FindNext && Simple().ReadMail &&
                    Simple().Details && Simple().FreeBuffer && Simple().DeleteMail);
        Write("provider.txt", "DefaultProfile: Work\n");
        Write("Work/Archive/store.txt", "0x3001001E: Archive\n");
        Write("Work/Personal/store.txt", "0x3001001E: Personal Folders\n");
        Write("Work/profile.txt", "DefaultStore: Personal\n");
        Write("Work/Personal/Done/0009.msg", "0x0037001E: elsewhere\n");
        Write("Work/Personal/Inbox/0001.msg",
              std::string("0x0037001E: First\n0x0E070003: 1\n0x0E060040: ") + kWinter +
                  "\n0x0C1A001E: Ann Smith\n0x0C1E001E: SMTP\n0x0C1F001E: ann@example.org\n"
                  "0x1000001E: <<END\nline one\n.line two\nEND\n"
                  "[recipient]\n0x0C150003: 2\n0x3001001E: Carl\n0x3003001E: carl@example.org\n"
                  "[recipient]\n0x3001001E: Bob\n0x3002001E: SMTP\n0x3003001E: bob@example.org\n"
                  "[attachment]\n0x37050003: 1\n0x3707001E: report 1.txt\n0x37010102: 68656c6c6f\n"
                  "[attachment]\n0x37050003: 5\n0x3701000D: inner.emb\n"
                  "[attachment]\n0x37050003: 2\n0x3704001E: ref.bin\n0x3708001E: /nowhere/ref.bin\n"
                  "0x370B0003: 4\n");
        Write("Work/Personal/Inbox/0002.msg",
              std::string("0x0037001E: Second\n0x0E060040: ") + kSummer +
                  "\n0x0042001E: On Behalf\n0x0065001E: behalf@example.org\n0x0029000B: 1\n0x0E070003: 8\n");
        Write("Work/Personal/Inbox/0003.msg", "0x001A001E: REPORT.IPM.Note.NDR\n0x0037001E: report\n");
        Write("Work/Personal/Inbox/0004.msg", "0x001A001E: IPM.Note\n0x0037001E: Fourth\n0x0E070003: 0\n");
    }
    void TearDown() override {
        for (LHANDLE session : sessions_)
            Simple().Logoff(session, 0, 0, 0);
    }

    std::string Root() const { return home_.Path() + "/mapi"; }
    void Write(const std::string& relative, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(Root() + "/" + relative).parent_path());
        std::ofstream(Root() + "/" + relative, std::ios::binary) << text;
    }

    LHANDLE Logon(const char* profile = nullptr, const char* password = nullptr) {
        LHANDLE session = 0;
        EXPECT_EQ(Simple().Logon(0, Text(profile), Text(password), MAPI_NEW_SESSION, 0, &session),
                  SUCCESS_SUCCESS);
        sessions_.push_back(session);
        return session;
    }
    // Every identifier MAPIFindNext gives from the start, joined by blanks.
    std::string Listing(LHANDLE session, ULONG flags, const char* type = nullptr) {
        std::string all;
        char id[kSimpleLongMessageIdBytes] = "";
        for (ULONG result = Simple().FindNext(session, 0, Text(type), nullptr, flags, 0, id);
             result == SUCCESS_SUCCESS; result = Simple().FindNext(session, 0, Text(type), id, flags, 0, id))
            all += (all.empty() ? "" : " ") + std::string(id);
        return all;
    }

    vlm::testing::TempHome home_;
    std::vector<LHANDLE> sessions_;
};

TEST_F(SimpleMapiTest, LogonFindsTheProfileAndChecksItsPassword) {
    ASSERT_GE(sodium_init(), 0);
    char hash[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(hash, "secret", 6, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN),
              0);
    struct Case {
        std::string profileFile;
        const char* profile;
        const char* password;
        ULONG expected;
    } cases[] = {
        {"", nullptr, nullptr, SUCCESS_SUCCESS},
        {"", "Work", nullptr, SUCCESS_SUCCESS},
        {"", "Nowhere", nullptr, MAPI_E_LOGIN_FAILURE},
        {"", "..", nullptr, MAPI_E_LOGIN_FAILURE},
        {"!MAPILogon: 8\n", "Work", nullptr, SMAPI_E_TOO_MANY_SESSIONS},
        {"!MAPILogon: 1\n", nullptr, nullptr, MAPI_USER_ABORT},
        {std::string("PasswordHash: ") + hash + "\n", "Work", "secret", SUCCESS_SUCCESS},
        {std::string("PasswordHash: ") + hash + "\n", "Work", "wrong", MAPI_E_LOGIN_FAILURE},
        {std::string("PasswordHash: ") + hash + "\n", "Work", nullptr, MAPI_E_LOGIN_FAILURE},
    };
    for (const Case& c : cases) {
        Write("Work/profile.txt", c.profileFile);
        LHANDLE session = 0;
        EXPECT_EQ(Simple().Logon(0, Text(c.profile), Text(c.password), MAPI_NEW_SESSION, 0, &session),
                  c.expected)
            << c.profileFile << " " << Or(c.profile);
        EXPECT_EQ(session != 0, c.expected == SUCCESS_SUCCESS);
        if (session) {
            EXPECT_EQ(Simple().Logoff(session, 0, 0, 0), SUCCESS_SUCCESS);
        }
        EXPECT_EQ(Simple().Logoff(session, 0, 0, 0), MAPI_E_INVALID_SESSION);
    }

    char id[kSimpleMessageIdBytes];
    lpMapiMessage message = nullptr;
    MapiRecipDesc recipient{};
    EXPECT_EQ(Simple().FindNext(999, 0, nullptr, nullptr, 0, 0, id), MAPI_E_INVALID_SESSION);
    EXPECT_EQ(Simple().ReadMail(999, 0, Text("Personal/Inbox/0001.msg"), 0, 0, &message),
              MAPI_E_INVALID_SESSION);
    EXPECT_EQ(Simple().DeleteMail(999, 0, Text("Personal/Inbox/0001.msg"), 0, 0), MAPI_E_INVALID_SESSION);
    EXPECT_EQ(Simple().Details(999, 0, &recipient, 0, 0), MAPI_E_INVALID_SESSION);
    Write("Work/profile.txt", "");
    const LHANDLE session = Logon();
    EXPECT_EQ(Simple().Details(session, 0, &recipient, 0, 0), MAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(Simple().Details(session, 0, nullptr, 0, 0), MAPI_E_INVALID_RECIPS);
}

TEST_F(SimpleMapiTest, FindNextListsTheDefaultStoresInboxInOrder) {
    const LHANDLE session = Logon();
    EXPECT_EQ(Listing(session, 0), "Personal/Inbox/0001.msg Personal/Inbox/0002.msg Personal/Inbox/0004.msg");
    EXPECT_EQ(Listing(session, MAPI_UNREAD_ONLY), "Personal/Inbox/0002.msg Personal/Inbox/0004.msg");
    EXPECT_EQ(Listing(session, 0, "report.ipm.note.ndr"), "Personal/Inbox/0003.msg");

    char id[kSimpleLongMessageIdBytes];
    struct Case {
        const char* seed;
        ULONG expected;
    } seeds[] = {
        {"Personal/Inbox/0004.msg", MAPI_E_NO_MESSAGES},
        {"Personal/Inbox/0002.5.msg", SUCCESS_SUCCESS}, // gone since: the next one after it
        {"Personal/Done/0009.msg", MAPI_E_INVALID_MESSAGE},
        {"Personal/Inbox/../Done/0009.msg", MAPI_E_INVALID_MESSAGE},
        {"Personal/Inbox/..", MAPI_E_INVALID_MESSAGE},
    };
    for (const Case& c : seeds)
        EXPECT_EQ(Simple().FindNext(session, 0, nullptr, Text(c.seed), 0, 0, id), c.expected) << c.seed;

    // A store's own receive folder; an identifier too long for the short buffer.
    const std::string longName = std::string(60, 'x') + ".msg";
    Write("Work/profile.txt", "DefaultStore: Archive\n");
    Write("Work/Archive/store.txt", "ReceiveFolder: In\n");
    Write("Work/Archive/In/" + longName, "0x0037001E: long\n");
    const LHANDLE archive = Logon();
    EXPECT_EQ(Simple().FindNext(archive, 0, nullptr, nullptr, 0, 0, id), MAPI_E_FAILURE);
    EXPECT_EQ(Listing(archive, MAPI_LONG_MSGID), "Archive/In/" + longName);
    // The first store by name without a "DefaultStore".
    Write("Work/profile.txt", "");
    EXPECT_EQ(Simple().FindNext(Logon(), 0, nullptr, nullptr, MAPI_LONG_MSGID, 0, id), SUCCESS_SUCCESS);
    EXPECT_EQ(std::string(id), "Archive/In/" + longName);
    // A receive folder that would leave the profile gives way to "Inbox".
    Write("Work/Archive/store.txt", "ReceiveFolder: ../../Out\n");
    Write("Out/escaped.msg", "0x0037001E: outside\n");
    Write("Work/Archive/Inbox/0001.msg", "0x0037001E: inside\n");
    EXPECT_EQ(Simple().FindNext(Logon(), 0, nullptr, nullptr, MAPI_LONG_MSGID, 0, id), SUCCESS_SUCCESS);
    EXPECT_EQ(std::string(id), "Archive/Inbox/0001.msg");
}

TEST_F(SimpleMapiTest, ReadMailGivesTheEnvelopeNoteAndFiles) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const LHANDLE session = Logon();
    lpMapiMessage message = nullptr;
    ASSERT_EQ(Simple().ReadMail(session, 0, Text("Personal/Inbox/0001.msg"), MAPI_PEEK, 0, &message),
              SUCCESS_SUCCESS);
    EXPECT_EQ(Or(message->lpszSubject), "First");
    EXPECT_EQ(Or(message->lpszNoteText), "line one\r\n.line two");
    EXPECT_EQ(Or(message->lpszDateReceived), "2024/01/15 09:05");
    EXPECT_EQ(message->lpszMessageType, nullptr);
    EXPECT_EQ(message->flFlags, MAPI_SENT);
    ASSERT_NE(message->lpOriginator, nullptr);
    EXPECT_EQ(message->lpOriginator->ulRecipClass, MAPI_ORIG);
    EXPECT_EQ(Or(message->lpOriginator->lpszName), "Ann Smith");
    EXPECT_EQ(Or(message->lpOriginator->lpszAddress), "SMTP:ann@example.org");
    ASSERT_EQ(message->nRecipCount, 2u);
    EXPECT_EQ(message->lpRecips[0].ulRecipClass, MAPI_CC);
    EXPECT_EQ(Or(message->lpRecips[0].lpszAddress), "carl@example.org");
    EXPECT_EQ(message->lpRecips[1].ulRecipClass, MAPI_TO);
    EXPECT_EQ(Or(message->lpRecips[1].lpszName), "Bob");
    EXPECT_EQ(Or(message->lpRecips[1].lpszAddress), "SMTP:bob@example.org");
    // The embedded message is no file; the by-value file is a temporary file, the reference its path.
    ASSERT_EQ(message->nFileCount, 2u);
    const std::string temporary = Or(message->lpFiles[0].lpszPathName);
    EXPECT_EQ(Or(message->lpFiles[0].lpszFileName), "report 1.txt");
    EXPECT_EQ(message->lpFiles[0].nPosition, 0xFFFFFFFFu);
    std::ifstream file(temporary, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "hello") << temporary;
    EXPECT_EQ(Or(message->lpFiles[1].lpszPathName), "/nowhere/ref.bin");
    EXPECT_EQ(Or(message->lpFiles[1].lpszFileName), "ref.bin");
    EXPECT_EQ(message->lpFiles[1].nPosition, 4u);
    EXPECT_EQ(Simple().FreeBuffer(message), SUCCESS_SUCCESS);

    lpMapiMessage envelope = nullptr;
    ASSERT_EQ(Simple().ReadMail(session, 0, Text("Personal/Inbox/0002.msg"), MAPI_PEEK | MAPI_ENVELOPE_ONLY,
                                0, &envelope),
              SUCCESS_SUCCESS);
    EXPECT_EQ(Or(envelope->lpszDateReceived), "2024/07/02 01:30");
    EXPECT_EQ(envelope->lpszNoteText, nullptr);
    EXPECT_EQ(envelope->nFileCount, 0u);
    EXPECT_EQ(envelope->flFlags, MAPI_UNREAD | MAPI_RECEIPT_REQUESTED);
    EXPECT_EQ(Or(envelope->lpOriginator->lpszName), "On Behalf");
    EXPECT_EQ(Or(envelope->lpOriginator->lpszAddress), "behalf@example.org");
    Simple().FreeBuffer(envelope);

    // The temporary files go with the session.
    Simple().Logoff(session, 0, 0, 0);
    sessions_.clear();
    EXPECT_FALSE(std::filesystem::exists(temporary));
    unsetenv("TZ");
    tzset();
}

TEST_F(SimpleMapiTest, ReadingWithoutPeekMarksReadAndDeleteRemovesTheFile) {
    const LHANDLE session = Logon();
    lpMapiMessage message = nullptr;
    ASSERT_EQ(Simple().ReadMail(session, 0, Text("Personal/Inbox/0004.msg"), MAPI_PEEK, 0, &message),
              SUCCESS_SUCCESS);
    Simple().FreeBuffer(message);
    EXPECT_EQ(Listing(session, MAPI_UNREAD_ONLY), "Personal/Inbox/0002.msg Personal/Inbox/0004.msg");
    ASSERT_EQ(Simple().ReadMail(session, 0, Text("Personal/Inbox/0004.msg"), 0, 0, &message),
              SUCCESS_SUCCESS);
    EXPECT_EQ(message->flFlags & MAPI_UNREAD, MAPI_UNREAD);
    Simple().FreeBuffer(message);
    EXPECT_EQ(Listing(session, MAPI_UNREAD_ONLY), "Personal/Inbox/0002.msg");

    Write("Work/Personal/Inbox/0005.msg", "0x0037001E: damaged\nnot a property line\n");
    Write("Work/Personal/Inbox/0006.msg", "!MAPIReadMail.Body: 2\n!MAPIDeleteMail: 2\n0x0037001E: sixth\n");
    struct Case {
        const char* id;
        ULONG flags;
        ULONG expected;
    } reads[] = {
        {"Personal/Inbox/0005.msg", MAPI_PEEK, MAPI_E_FAILURE},
        {"Personal/Inbox/0006.msg", MAPI_PEEK | MAPI_ENVELOPE_ONLY, SUCCESS_SUCCESS},
        {"Personal/Inbox/0006.msg", MAPI_PEEK, MAPI_E_FAILURE},
        {"Personal/Done/0009.msg", MAPI_PEEK, MAPI_E_INVALID_MESSAGE},
        {"Personal/Inbox/missing.msg", MAPI_PEEK, MAPI_E_INVALID_MESSAGE},
        {"Personal/Inbox/../Done/0009.msg", MAPI_PEEK, MAPI_E_INVALID_MESSAGE},
    };
    for (const Case& c : reads) {
        message = nullptr;
        EXPECT_EQ(Simple().ReadMail(session, 0, Text(c.id), c.flags, 0, &message), c.expected) << c.id;
        EXPECT_EQ(message != nullptr, c.expected == SUCCESS_SUCCESS) << c.id;
        Simple().FreeBuffer(message);
    }

    EXPECT_EQ(Simple().DeleteMail(session, 0, Text("Personal/Inbox/0006.msg"), 0, 0), MAPI_E_FAILURE);
    EXPECT_EQ(Simple().DeleteMail(session, 0, Text("Personal/Done/0009.msg"), 0, 0), MAPI_E_INVALID_MESSAGE);
    EXPECT_EQ(Simple().DeleteMail(session, 0, Text("Personal/Inbox/0001.msg"), 0, 0), SUCCESS_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(Root() + "/Work/Personal/Inbox/0001.msg"));
    EXPECT_TRUE(std::filesystem::exists(Root() + "/Work/Personal/Inbox/0006.msg"));
    EXPECT_TRUE(std::filesystem::exists(Root() + "/Work/Personal/Done/0009.msg"));
    EXPECT_EQ(
        Listing(session, 0),
        "Personal/Inbox/0002.msg Personal/Inbox/0004.msg Personal/Inbox/0005.msg Personal/Inbox/0006.msg");
}

} // namespace
