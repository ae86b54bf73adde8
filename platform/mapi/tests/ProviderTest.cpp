// The provider as a client reaches it: loaded by path, entry points taken by name.
#include "platform/mapi/Mapi.h"
#include "platform/testing/TempHome.h"

#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sodium.h>

namespace {

// Loads the provider once and keeps its entry points as typed pointers. Members are initialised in
// the order they are declared, so library must stay first, because Take reads it. A failed load or
// a missing name leaves null pointers here, and SetUp turns them into a test failure.
struct Provider {
    void* library = dlopen(VLM_MAPI_PROVIDER_PATH, RTLD_NOW | RTLD_LOCAL);
    MAPIINITIALIZE_PROC Initialize = Take<MAPIINITIALIZE_PROC>("MAPIInitialize");
    MAPIUNINITIALIZE_PROC Uninitialize = Take<MAPIUNINITIALIZE_PROC>("MAPIUninitialize");
    MAPILOGONEX_PROC LogonEx = Take<MAPILOGONEX_PROC>("MAPILogonEx");
    MAPIALLOCATEBUFFER_PROC AllocateBuffer = Take<MAPIALLOCATEBUFFER_PROC>("MAPIAllocateBuffer");
    MAPIALLOCATEMORE_PROC AllocateMore = Take<MAPIALLOCATEMORE_PROC>("MAPIAllocateMore");
    MAPIFREEBUFFER_PROC FreeBuffer = Take<MAPIFREEBUFFER_PROC>("MAPIFreeBuffer");

    // Without the null check, a failed load would hand dlsym a null handle, which on glibc means a
    // search of the whole process instead of an error.
    template <class F> F Take(const char* name) {
        return library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
    }
};

// The static is built on first use and shared by the tests of this process, so provider state such
// as open initialisations carries over from one test to the next. That is why a test has to leave
// the provider as it found it.
Provider& Mapi() {
    static Provider provider;
    return provider;
}

// Two lower-case digits for each byte, high half first: '/' (0x2F) gives "2f". The unsigned loop
// variable keeps bytes from 0x80 up from becoming negative indexes into digits.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

// Builds an entry identifier: four zero bytes, then a path relative to the profile's folder, with
// no terminator. Id("Personal") is 12 bytes long. The zeros come first, so the length must travel
// with the bytes; read as a C string, the result would look empty.
std::string Id(const std::string& relative) {
    return std::string(4, '\0') + relative;
}

// The pointer leads into the caller's string, so that string must outlive the call and stay
// unchanged. The non-const reference keeps a temporary such as AsId(Id("x")) from compiling.
LPENTRYID AsId(std::string& bytes) {
    return reinterpret_cast<LPENTRYID>(bytes.data());
}

// GoogleTest builds a new fixture for each test, so each starts from the files SetUp writes. A
// test may then rewrite them to change what the provider answers, log on with Logon, and open
// objects through OpenInbox and OpenMessage. TearDown checks that nothing was left alive.
class ProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so null entry points are
        // not called. TearDown still runs, but with initialised_ at 0 it calls no Uninitialize.
        ASSERT_TRUE(Mapi().library) << dlerror();
        ASSERT_TRUE(Mapi().Initialize && Mapi().Uninitialize && Mapi().LogonEx && Mapi().AllocateBuffer &&
                    Mapi().AllocateMore && Mapi().FreeBuffer);
        std::filesystem::create_directories(Root() + "/Work/Personal/Inbox/Archive");
        std::filesystem::create_directories(Root() + "/Work/Personal/Done");
        // Property lines are a tag and a value; the low four digits of the tag are the property
        // type, so 0x3001001E is PR_DISPLAY_NAME_A, an 8-bit string.
        Write("Work/Personal/store.txt", "0x3001001E: Personal Folders\n");
        Write("Work/Personal/Inbox/folder.txt", "0x3001001E: Inbox\n");
        // The size of 1234 is written out on purpose and differs from the file's length, so a test
        // can tell a stored size from a computed one. The first attachment holds its bytes in hex
        // (68656c6c6f is "hello"); the second has method 5, an embedded message kept in inner.emb.
        Write("Work/Personal/Inbox/0001.msg", "0x0037001E: First\n0x0E080003: 1234\n0x0E070003: 1\n"
                                              "0x1000001E: <<END\nline one\nline two\nEND\n"
                                              "[recipient]\n0x3001001E: Bob\n0x3003001E: bob@example.org\n"
                                              "[attachment]\n0x37050003: 1\n0x3707001E: a.txt\n"
                                              "0x37010102: 68656c6c6f\n"
                                              "[attachment]\n0x37050003: 5\n0x3701000D: inner.emb\n");
        // The second colon belongs to the value: a reader must split the line at the first one
        // only. The .emb ending also keeps this file out of the folder's contents, which count two
        // messages.
        Write("Work/Personal/Inbox/inner.emb", "0x0037001E: Inner: subject\n");
        // The file gets a backslash followed by x21, an escape that the provider reads as "!".
        // Size and flags are left out so that the contents table has to supply them, and the
        // 9000-character body is too long for GetProps to return.
        Write("Work/Personal/Inbox/0002.msg",
              "0x0037001E: Second\\x21\n0x1000001E: " + std::string(9000, 'x') + "\n");
        // Used when LogonEx is given no profile name.
        Write("provider.txt", "DefaultProfile: Work\n");
    }

    std::string Root() const { return home_.Path() + "/mapi"; }
    // Replaces the whole file, so earlier lines are lost: writing only a failure line to store.txt
    // also drops its display name. The temporary stream closes at the end of the statement, so the
    // text is on disk before the next provider call.
    void Write(const std::string& relative, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(Root() + "/" + relative).parent_path());
        std::ofstream(Root() + "/" + relative, std::ios::binary) << text;
    }
    // A file that does not exist reads as an empty string, the same as an empty file.
    std::string Read(const std::string& relative) {
        std::ifstream file(Root() + "/" + relative, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    // Initialises and logs on; the session is released and MAPI uninitialised by TearDown.
    IMAPISession* Logon(const char* profile = nullptr, const char* password = nullptr) {
        MAPIINIT_0 init{MAPI_INIT_VERSION, MAPI_MULTITHREAD_NOTIFICATIONS};
        EXPECT_EQ(Mapi().Initialize(&init), S_OK);
        ++initialised_;
        EXPECT_EQ(Mapi().LogonEx(0, const_cast<LPSTR>(profile), const_cast<LPSTR>(password), MAPI_EXTENDED,
                                 session_.ReleaseAndGetAddressOf()),
                  S_OK);
        // The pointer is borrowed: session_ keeps the reference, so callers must not release it.
        return session_.Get();
    }
    // Needs Logon first, since it goes through session_. Each call opens the store and the folder
    // again, which the tests rely on after rewriting folder.txt. The store is released on return,
    // so the folder has to work without the caller holding it.
    ComPtr<IMAPIFolder> OpenInbox() {
        ComPtr<IMsgStore> store;
        std::string id = Id("Personal");
        EXPECT_EQ(session_->OpenMsgStore(0, ULONG(id.size()), AsId(id), nullptr, MAPI_BEST_ACCESS,
                                         store.ReleaseAndGetAddressOf()),
                  S_OK);
        std::string folderId = Id("Personal/Inbox");
        ULONG type = 0;
        IUnknown* unknown = nullptr;
        EXPECT_EQ(
            store->OpenEntry(ULONG(folderId.size()), AsId(folderId), &IID_IMAPIFolder, 0x18, &type, &unknown),
            S_OK);
        EXPECT_EQ(type, MAPI_FOLDER);
        ComPtr<IMAPIFolder> folder;
        // OpenEntry already handed over one reference, and Attach takes it without adding another.
        // A plain assignment would add one that nobody releases, and the folder would then show up
        // in leaks.log. If the open failed, unknown is still null and the result is empty.
        folder.Attach(reinterpret_cast<IMAPIFolder*>(unknown));
        return folder;
    }
    // The path starts at the profile's folder, not at the folder passed in, so a message of the
    // inbox is "Personal/Inbox/0001.msg".
    ComPtr<IMessage> OpenMessage(IMAPIFolder* folder, const std::string& relative) {
        std::string id = Id(relative);
        ULONG type = 0;
        IUnknown* unknown = nullptr;
        EXPECT_EQ(
            folder->OpenEntry(ULONG(id.size()), AsId(id), &IID_IMessage, MAPI_BEST_ACCESS, &type, &unknown),
            S_OK);
        EXPECT_EQ(type, MAPI_MESSAGE);
        ComPtr<IMessage> message;
        message.Attach(reinterpret_cast<IMessage*>(unknown));
        return message;
    }
    // Sizes the buffer from Stat and reads once, without looping, so that a short read stays
    // visible to the test. "(no stream)" marks a property that cannot be opened and sets it apart
    // from an empty stream. A failing Read does not fail the test here; callers who care pass
    // readResult.
    std::string ReadStream(IMAPIProp* object, ULONG tag, HRESULT* readResult = nullptr) {
        IUnknown* unknown = nullptr;
        if (FAILED(object->OpenProperty(tag, &IID_IStream, 0, 0, &unknown)))
            return "(no stream)";
        ComPtr<IStream> stream;
        stream.Attach(reinterpret_cast<IStream*>(unknown));
        STATSTG stat{};
        EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
        std::string bytes(stat.cbSize.QuadPart, '\0');
        ULONG read = 0;
        HRESULT hr = stream->Read(bytes.data(), ULONG(bytes.size()), &read);
        if (readResult)
            *readResult = hr;
        // Cuts the buffer to what arrived. As read starts at 0, a Read that fails without setting
        // it gives an empty string.
        bytes.resize(read);
        return bytes;
    }
    // The session must go before the last Uninitialize, which writes leaks.log if objects or
    // buffers are still alive. The ComPtrs local to a test body are already gone by now, so a log
    // here means that a reference or buffer was not given back.
    void TearDown() override {
        session_.Reset();
        for (; initialised_ > 0; --initialised_)
            Mapi().Uninitialize();
        EXPECT_FALSE(std::filesystem::exists(Root() + "/leaks.log")) << Read("leaks.log");
    }

    vlm::testing::TempHome home_;
    ComPtr<IMAPISession> session_;
    // How many Uninitialize calls TearDown still owes. Tests that call Initialize themselves
    // either raise it or make the matching calls on their own.
    int initialised_ = 0;
};

// The first logon has to come before any Initialize. Since the provider is shared, it also relies
// on earlier tests having closed all their initialisations.
TEST_F(ProviderTest, InitialisationAndLogonAnswerAsSetUp) {
    ComPtr<IMAPISession> session;
    EXPECT_EQ(Mapi().LogonEx(0, nullptr, nullptr, MAPI_EXTENDED, session.ReleaseAndGetAddressOf()),
              MAPI_E_NOT_INITIALIZED);

    // The rejected bit is MAPI_NO_COINIT, so the first Initialize is refused and the same call
    // without that flag succeeds. Only the successful one is counted for TearDown.
    Write("provider.txt", "DefaultProfile: Work\nRejectFlags: 0x8\n");
    MAPIINIT_0 withCoInitFlag{0, MAPI_MULTITHREAD_NOTIFICATIONS | MAPI_NO_COINIT};
    EXPECT_EQ(Mapi().Initialize(&withCoInitFlag), MAPI_E_UNKNOWN_FLAGS);
    MAPIINIT_0 plain{0, MAPI_MULTITHREAD_NOTIFICATIONS};
    ASSERT_EQ(Mapi().Initialize(&plain), S_OK);
    ++initialised_;

    struct Case {
        // Text for the profile's profile.txt. "PASSWORD" is a marker that the loop replaces with a
        // PasswordHash line, because the hash is made at run time.
        const char* profileFile;
        const char* profile;
        const char* password;
        HRESULT expected;
    } cases[] = {
        {"", nullptr, nullptr, S_OK},                  // the default profile
        {"", "Work", nullptr, S_OK},                   // by name
        {"", "Nowhere", nullptr, MAPI_E_LOGON_FAILED}, // no such profile
        {"", "../mapi", nullptr, MAPI_E_LOGON_FAILED}, // never outside the provider's folder
        {"!MAPILogonEx: 0x80040112\n", "Work", nullptr, MAPI_E_TOO_MANY_SESSIONS},
        {"!MAPILogonEx: 0x8004010E\n", nullptr, nullptr, MAPI_E_NOT_ENOUGH_RESOURCES},
        {"PASSWORD", "Work", "secret", S_OK},
        {"PASSWORD", "Work", "wrong", MAPI_E_LOGON_FAILED},
        {"PASSWORD", "Work", nullptr, MAPI_E_LOGON_FAILED},
    };
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure.
    ASSERT_GE(sodium_init(), 0);
    char hash[crypto_pwhash_STRBYTES];
    // The 6 is the length of "secret" without its terminator. The lowest cost limits keep the test
    // quick; they are stored within the hash string, so a check needs nothing but that string and
    // the password.
    ASSERT_EQ(crypto_pwhash_str(hash, "secret", 6, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN),
              0);
    for (const Case& c : cases) {
        const std::string text = std::string(c.profileFile) == "PASSWORD"
                                     ? std::string("PasswordHash: ") + hash + "\n"
                                     : std::string(c.profileFile);
        // Rewritten for each case, so a hash or failure line from one case does not reach the
        // next. An empty text means no password and no set-up failure.
        Write("Work/profile.txt", text);
        EXPECT_EQ(Mapi().LogonEx(0, const_cast<LPSTR>(c.profile), const_cast<LPSTR>(c.password),
                                 MAPI_EXTENDED, session.ReleaseAndGetAddressOf()),
                  c.expected)
            << c.profileFile << " " << (c.profile ? c.profile : "(none)");
        // A refused logon must leave the pointer null. The session of the case before was already
        // released by ReleaseAndGetAddressOf, so a pointer found here could only come from this
        // call.
        EXPECT_EQ(session != nullptr, SUCCEEDED(c.expected));
    }
    session.Reset();

    // The failure applies even though one initialisation is still open. The failed call is not
    // counted, so TearDown makes just one Uninitialize call.
    Write("provider.txt", "!MAPIInitialize: 0x80004005\n");
    EXPECT_EQ(Mapi().Initialize(&plain), MAPI_E_CALL_FAILED);
}

TEST_F(ProviderTest, StoresAndFoldersOpenByTheirEntryIdentifiers) {
    Logon();
    ComPtr<IMAPITable> stores;
    ASSERT_EQ(session_->GetMsgStoresTable(0, stores.ReleaseAndGetAddressOf()), S_OK);
    // Rows follow the order of the chosen columns, so row[0] is the identifier and row[1] the
    // name.
    SizedSPropTagArray<2> columns{2, {PR_ENTRYID, PR_DISPLAY_NAME_A}};
    ASSERT_EQ(stores->SetColumns(columns.Get(), 0), S_OK);
    LPSRowSet rows = nullptr;
    ASSERT_EQ(stores->QueryRows(10, 0, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 1u);
    const SPropValue* row = rows->aRow[0].lpProps;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(row[0].Value.bin.lpb), row[0].Value.bin.cb),
              Id("Personal"));
    EXPECT_STREQ(row[1].Value.lpszA, "Personal Folders");
    // Each row's properties are a buffer of their own. They are freed before the row set, because
    // the set holds the pointer to them.
    Mapi().FreeBuffer(rows->aRow[0].lpProps);
    Mapi().FreeBuffer(rows);

    ComPtr<IMsgStore> store;
    // Two kinds of refusal: a path that is empty or contains ".." is an invalid identifier, even
    // where "Personal/../Personal" would lead to a real store. A well-formed path that names no
    // store, such as a folder inside one, is not found.
    struct Case {
        std::string relative;
        HRESULT expected;
    } storeCases[] = {
        {"Personal", S_OK},
        {"Personal/Inbox", MAPI_E_NOT_FOUND},
        {"Missing", MAPI_E_NOT_FOUND},
        {"../Work/Personal", MAPI_E_INVALID_ENTRYID},
        {"Personal/../Personal", MAPI_E_INVALID_ENTRYID},
        {"", MAPI_E_INVALID_ENTRYID},
    };
    for (Case& c : storeCases) {
        std::string id = Id(c.relative);
        EXPECT_EQ(session_->OpenMsgStore(0, ULONG(id.size()), AsId(id), nullptr, MAPI_BEST_ACCESS,
                                         store.ReleaseAndGetAddressOf()),
                  c.expected)
            << c.relative;
    }
    std::string storeId = Id("Personal");
    // Opened again because the last case of the loop failed, and ReleaseAndGetAddressOf had
    // already dropped the earlier store.
    ASSERT_EQ(session_->OpenMsgStore(0, ULONG(storeId.size()), AsId(storeId), nullptr, MAPI_BEST_ACCESS,
                                     store.ReleaseAndGetAddressOf()),
              S_OK);

    // A store's OpenEntry gives folders and messages with their own object types, whatever is asked.
    struct Entry {
        std::string relative;
        HRESULT expected;
        // Stays 0 for the failing entries: the loop clears its variable before each call, and a
        // failed OpenEntry must not set it.
        ULONG type;
    } entries[] = {
        {"Personal/Inbox", S_OK, MAPI_FOLDER},           {"Personal/Inbox/Archive", S_OK, MAPI_FOLDER},
        {"Personal/Inbox/0001.msg", S_OK, MAPI_MESSAGE}, {"Personal/Inbox/inner.emb", MAPI_E_NOT_FOUND, 0},
        {"Personal/Nothing", MAPI_E_NOT_FOUND, 0},       {"Other/Inbox", MAPI_E_NOT_FOUND, 0},
    };
    for (Entry& e : entries) {
        std::string id = Id(e.relative);
        ULONG type = 0;
        IUnknown* unknown = nullptr;
        // Asks for a folder each time, even for 0001.msg, which must still come back as a message.
        // The caller has to go by type, not by the interface it requested.
        EXPECT_EQ(store->OpenEntry(ULONG(id.size()), AsId(id), &IID_IMAPIFolder, 0x18, &type, &unknown),
                  e.expected)
            << e.relative;
        EXPECT_EQ(type, e.type) << e.relative;
        if (unknown)
            unknown->Release();
    }

    // The store is already open, so this shows that the folder's file is read when the folder is
    // opened and not when the store is.
    Write("Work/Personal/Inbox/folder.txt", "!OpenEntry: 0x80070005\n");
    std::string inboxId = Id("Personal/Inbox");
    IUnknown* unknown = nullptr;
    ULONG type = 0;
    EXPECT_EQ(store->OpenEntry(ULONG(inboxId.size()), AsId(inboxId), &IID_IMAPIFolder, 0x18, &type, &unknown),
              MAPI_E_NO_ACCESS);
    Write("Work/Personal/store.txt", "!OpenMsgStore: 0x8004010F\n");
    EXPECT_EQ(session_->OpenMsgStore(0, ULONG(storeId.size()), AsId(storeId), nullptr, MAPI_BEST_ACCESS,
                                     store.ReleaseAndGetAddressOf()),
              MAPI_E_NOT_FOUND);
}

TEST_F(ProviderTest, ContentsTableListsSizesFlagsAndIdentifiers) {
    Logon();
    ComPtr<IMAPIFolder> inbox = OpenInbox();
    ComPtr<IMAPITable> table;
    ASSERT_EQ(inbox->GetContentsTable(MAPI_DEFERRED_ERRORS, table.ReleaseAndGetAddressOf()), S_OK);
    SizedSPropTagArray<3> columns{3, {PR_ENTRYID, PR_MESSAGE_SIZE, PR_MESSAGE_FLAGS}};
    ASSERT_EQ(table->SetColumns(columns.Get(), 0), S_OK);
    ULONG count = 0;
    ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
    // The folder also holds folder.txt, inner.emb and the Archive folder, none of which is a row.
    EXPECT_EQ(count, 2u);
    // Asked one at a time, then past the end.
    std::vector<std::string> seen;
    // Each QueryRows moves the table's position on, so three calls return 1, 1 and 0 rows. The
    // empty answer is still an allocated row set and has to be freed before the loop ends.
    for (;;) {
        LPSRowSet rows = nullptr;
        ASSERT_EQ(table->QueryRows(1, 0, &rows), S_OK);
        // Copied because the row set is freed before the count is tested.
        const ULONG n = rows->cRows;
        for (ULONG i = 0; i < n; ++i) {
            SPropValue* p = rows->aRow[i].lpProps;
            seen.push_back(Hex(std::string(reinterpret_cast<char*>(p[0].Value.bin.lpb), p[0].Value.bin.cb)) +
                           " " + std::to_string(p[1].Value.l) + " " + std::to_string(p[2].Value.l));
            Mapi().FreeBuffer(p);
        }
        Mapi().FreeBuffer(rows);
        if (n == 0)
            break;
    }
    // 0002.msg states no size or flags, so the table gives the file's length and 0, while 0001.msg
    // keeps its stated 1234 and 1.
    const std::string size2 =
        std::to_string(std::filesystem::file_size(Root() + "/Work/Personal/Inbox/0002.msg"));
    EXPECT_EQ(seen, (std::vector<std::string>{Hex(Id("Personal/Inbox/0001.msg")) + " 1234 1",
                                              Hex(Id("Personal/Inbox/0002.msg")) + " " + size2 + " 0"}));

    // Names with the "ContentsTable." prefix fail calls on the table while GetContentsTable itself
    // still succeeds. Without the prefix, as in "!GetContentsTable" further down, the table is not
    // handed out at all.
    Write("Work/Personal/Inbox/folder.txt",
          "!ContentsTable.QueryRows: 0x8004010E\n!ContentsTable.SetColumns: 0x80040118\n");
    inbox = OpenInbox();
    ASSERT_EQ(inbox->GetContentsTable(0, table.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(table->SetColumns(columns.Get(), 0), MAPI_E_BAD_COLUMN);
    LPSRowSet rows = nullptr;
    EXPECT_EQ(table->QueryRows(10, 0, &rows), MAPI_E_NOT_ENOUGH_RESOURCES);
    Write("Work/Personal/Inbox/folder.txt", "!GetContentsTable: 0x80004005\n");
    inbox = OpenInbox();
    EXPECT_EQ(inbox->GetContentsTable(0, table.ReleaseAndGetAddressOf()), MAPI_E_CALL_FAILED);
}

TEST_F(ProviderTest, LongValuesComeOnlyThroughTheirStream) {
    Logon();
    ComPtr<IMAPIFolder> inbox = OpenInbox();
    ComPtr<IMessage> first = OpenMessage(inbox.Get(), "Personal/Inbox/0001.msg");
    ComPtr<IMessage> second = OpenMessage(inbox.Get(), "Personal/Inbox/0002.msg");

    SizedSPropTagArray<3> tags{3, {PR_SUBJECT, PR_BODY, PR_TRANSPORT_MESSAGE_HEADERS}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    // MAPI_W_ERRORS_RETURNED is a success code: the array is complete and must be freed, but at
    // least one value in it is an error.
    ASSERT_EQ(first->GetProps(tags.Get(), 0, &count, &values), MAPI_W_ERRORS_RETURNED);
    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(values[0].Value.lpszA, "First");
    // Line ends inside a text block become CR LF, and the break before END is not part of the
    // value.
    EXPECT_STREQ(values[1].Value.lpszA, "line one\r\nline two");
    // A missing property keeps its place and its identifier, but its type becomes PT_ERROR and its
    // value holds the reason.
    EXPECT_EQ(values[2].ulPropTag, CHANGE_PROP_TYPE(PR_TRANSPORT_MESSAGE_HEADERS, PT_ERROR));
    EXPECT_EQ(values[2].Value.err, MAPI_E_NOT_FOUND);
    Mapi().FreeBuffer(values);

    ASSERT_EQ(second->GetProps(tags.Get(), 0, &count, &values), MAPI_W_ERRORS_RETURNED);
    EXPECT_STREQ(values[0].Value.lpszA, "Second!");
    EXPECT_EQ(values[1].ulPropTag, CHANGE_PROP_TYPE(PR_BODY, PT_ERROR));
    // Unlike MAPI_E_NOT_FOUND, this says that the value exists but is too long for GetProps. The
    // client is expected to open it as a stream, as ReadStream does next.
    EXPECT_EQ(values[1].Value.err, MAPI_E_NOT_ENOUGH_MEMORY);
    Mapi().FreeBuffer(values);
    EXPECT_EQ(ReadStream(second.Get(), PR_BODY), std::string(9000, 'x'));
    EXPECT_EQ(ReadStream(second.Get(), PR_BODY_HTML), "(no stream)");
}

TEST_F(ProviderTest, RecipientsAndAttachmentsComeFromTheirRows) {
    Logon();
    ComPtr<IMAPIFolder> inbox = OpenInbox();
    ComPtr<IMessage> message = OpenMessage(inbox.Get(), "Personal/Inbox/0001.msg");

    ComPtr<IMAPITable> recipients;
    ASSERT_EQ(message->GetRecipientTable(0, recipients.ReleaseAndGetAddressOf()), S_OK);
    SizedSPropTagArray<3> recipientColumns{3, {PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_SMTP_ADDRESS}};
    ASSERT_EQ(recipients->SetColumns(recipientColumns.Get(), 0), S_OK);
    LPSRowSet rows = nullptr;
    ASSERT_EQ(recipients->QueryRows(10, 0, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 1u);
    EXPECT_STREQ(rows->aRow[0].lpProps[0].Value.lpszA, "Bob");
    EXPECT_STREQ(rows->aRow[0].lpProps[1].Value.lpszA, "bob@example.org");
    // The recipient section has a name and an e-mail address but no SMTP address, so that column
    // is an error, while QueryRows itself still answers S_OK.
    EXPECT_EQ(PROP_TYPE(rows->aRow[0].lpProps[2].ulPropTag), PT_ERROR);
    Mapi().FreeBuffer(rows->aRow[0].lpProps);
    Mapi().FreeBuffer(rows);

    ComPtr<IMAPITable> attachments;
    ASSERT_EQ(message->GetAttachmentTable(0, attachments.ReleaseAndGetAddressOf()), S_OK);
    SizedSPropTagArray<3> attachColumns{3, {PR_ATTACH_NUM, PR_ATTACH_METHOD, PR_ATTACH_LONG_FILENAME}};
    ASSERT_EQ(attachments->SetColumns(attachColumns.Get(), 0), S_OK);
    ASSERT_EQ(attachments->QueryRows(10, 0, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 2u);
    // The file states no attachment number; it comes from the section's position, counted from 0.
    // OpenAttach takes the same numbers below.
    EXPECT_EQ(rows->aRow[1].lpProps[0].Value.l, 1);
    EXPECT_EQ(rows->aRow[1].lpProps[1].Value.l, ATTACH_EMBEDDED_MSG);
    EXPECT_EQ(PROP_TYPE(rows->aRow[1].lpProps[2].ulPropTag), PT_ERROR);
    for (ULONG i = 0; i < rows->cRows; ++i)
        Mapi().FreeBuffer(rows->aRow[i].lpProps);
    Mapi().FreeBuffer(rows);

    ComPtr<IAttach> file;
    ASSERT_EQ(message->OpenAttach(0, &IID_IAttachment, MAPI_BEST_ACCESS, file.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(ReadStream(file.Get(), PR_ATTACH_DATA_BIN), "hello");

    ComPtr<IAttach> embedded;
    ASSERT_EQ(message->OpenAttach(1, &IID_IAttachment, MAPI_BEST_ACCESS, embedded.ReleaseAndGetAddressOf()),
              S_OK);
    IUnknown* unknown = nullptr;
    // An embedded message is opened as an object instead of a stream. Its properties come from
    // inner.emb, the file named in the attachment's section.
    ASSERT_EQ(embedded->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, &unknown), S_OK);
    ComPtr<IMessage> inner;
    inner.Attach(reinterpret_cast<IMessage*>(unknown));
    SizedSPropTagArray<1> subject{1, {PR_SUBJECT}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    ASSERT_EQ(inner->GetProps(subject.Get(), 0, &count, &values), S_OK);
    EXPECT_STREQ(values[0].Value.lpszA, "Inner: subject");
    Mapi().FreeBuffer(values);
    // Two attachments have the numbers 0 and 1, so 2 is the first number that must be refused.
    EXPECT_EQ(message->OpenAttach(2, &IID_IAttachment, 0, file.ReleaseAndGetAddressOf()), MAPI_E_NOT_FOUND);
}

TEST_F(ProviderTest, FailuresSetUpInTheMessageFileAnswerTheirCalls) {
    // A "!" line belongs to the section it stands in: those before the first [attachment] act on
    // the message and its tables, the later ones on a single attachment. So opening attachment 0
    // fails, while 1 opens and fails on Read, and 2 opens but gives one byte for each Read.
    Write("Work/Personal/Inbox/0003.msg",
          "!GetRecipientTable: 0x8004010E\n!AttachmentTable.GetRowCount: 0x80004005\n"
          "[attachment]\n!OpenAttach: 0x80070005\n0x37010102: 00\n"
          "[attachment]\n!Read: 0x80030002\n0x37010102: 0102\n"
          "[attachment]\nReadLimit: 1\n0x37010102: 0102\n");
    Write("Work/Personal/Inbox/0004.msg", "!OpenEntry: 0x8004010F\n");
    Logon();
    ComPtr<IMAPIFolder> inbox = OpenInbox();
    ComPtr<IMessage> message = OpenMessage(inbox.Get(), "Personal/Inbox/0003.msg");
    ComPtr<IMAPITable> table;
    EXPECT_EQ(message->GetRecipientTable(0, table.ReleaseAndGetAddressOf()), MAPI_E_NOT_ENOUGH_RESOURCES);
    ASSERT_EQ(message->GetAttachmentTable(0, table.ReleaseAndGetAddressOf()), S_OK);
    ULONG count = 0;
    EXPECT_EQ(table->GetRowCount(0, &count), MAPI_E_CALL_FAILED);
    ComPtr<IAttach> attach;
    EXPECT_EQ(message->OpenAttach(0, nullptr, 0, attach.ReleaseAndGetAddressOf()), MAPI_E_NO_ACCESS);
    ASSERT_EQ(message->OpenAttach(1, nullptr, 0, attach.ReleaseAndGetAddressOf()), S_OK);
    HRESULT read = S_OK;
    // The stream opens and reports its size; only Read fails, so the text is empty and the reason
    // arrives through the extra argument.
    EXPECT_EQ(ReadStream(attach.Get(), PR_ATTACH_DATA_BIN, &read), "");
    EXPECT_EQ(read, STG_E_FILENOTFOUND);
    ASSERT_EQ(message->OpenAttach(2, nullptr, 0, attach.ReleaseAndGetAddressOf()), S_OK);
    // The data is 01 02, and the limit of 1 stops the single Read after its first byte.
    EXPECT_EQ(ReadStream(attach.Get(), PR_ATTACH_DATA_BIN), "\x01");

    std::string id = Id("Personal/Inbox/0004.msg");
    ULONG type = 0;
    IUnknown* unknown = nullptr;
    EXPECT_EQ(inbox->OpenEntry(ULONG(id.size()), AsId(id), &IID_IMessage, 0, &type, &unknown),
              MAPI_E_NOT_FOUND);
}

TEST_F(ProviderTest, SetReadFlagLeavesLinesOfATextBlockAlone) {
    // The block holds a line that looks like the flags property and one that looks like a section
    // start. Marking the message read may change only the real flags line after END, from 0 to 1,
    // with the rest kept byte for byte.
    const std::string body = "0x1000001E: <<END\n0x0E070003: 0\n[attachment]\n0x0E070003: 0\nEND\n";
    Write("Work/Personal/Inbox/0005.msg", body + "0x0E070003: 0\n");
    Logon();
    ComPtr<IMAPIFolder> inbox = OpenInbox();
    ComPtr<IMessage> message = OpenMessage(inbox.Get(), "Personal/Inbox/0005.msg");
    ASSERT_EQ(message->SetReadFlag(0), S_OK);
    EXPECT_EQ(Read("Work/Personal/Inbox/0005.msg"), body + "0x0E070003: 1\n");
}

TEST_F(ProviderTest, FolderVerbsWriteTheStoreBack) {
    Logon();
    ComPtr<IMAPIFolder> inbox = OpenInbox();
    std::string first = Id("Personal/Inbox/0001.msg");
    std::string second = Id("Personal/Inbox/0002.msg");
    // The entry points into the string second without copying it, so second must stay alive and
    // unchanged for as long as list is used.
    SBinary one{ULONG(second.size()), reinterpret_cast<LPBYTE>(second.data())};
    ENTRYLIST list{1, &one};

    // With no flags set, the call marks the messages as read; CLEAR_READ_FLAG does the opposite
    // further down.
    ASSERT_EQ(inbox->SetReadFlags(&list, 0, nullptr, 0), S_OK);
    ULONG old = 0;
    // The mask selects which status bits are replaced, and old receives the status from before the
    // call. With a full mask the status goes from 0 to TAGGED, then to HIDDEN alone. With a mask
    // of 0 nothing changes, so HIDDEN is still there at the end.
    ASSERT_EQ(inbox->SetMessageStatus(ULONG(second.size()), AsId(second), 0xFFFFFFFF, MSGSTATUS_TAGGED, &old),
              S_OK);
    EXPECT_EQ(old, 0u);
    ASSERT_EQ(inbox->SetMessageStatus(ULONG(second.size()), AsId(second), 0xFFFFFFFF, MSGSTATUS_HIDDEN, &old),
              S_OK);
    EXPECT_EQ(old, MSGSTATUS_TAGGED);
    ASSERT_EQ(inbox->SetMessageStatus(ULONG(second.size()), AsId(second), 0, MSGSTATUS_TAGGED, &old), S_OK);
    ULONG status = 0;
    ASSERT_EQ(inbox->GetMessageStatus(ULONG(second.size()), AsId(second), 0, &status), S_OK);
    EXPECT_EQ(status, MSGSTATUS_HIDDEN);
    // Opened afresh to see what was written to the file, which had no flags line before
    // SetReadFlags.
    ComPtr<IMessage> reread = OpenMessage(inbox.Get(), "Personal/Inbox/0002.msg");
    SizedSPropTagArray<2> tags{2, {PR_MESSAGE_FLAGS, PR_BODY}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    ASSERT_EQ(reread->GetProps(tags.Get(), 0, &count, &values), MAPI_W_ERRORS_RETURNED);
    EXPECT_EQ(values[0].Value.l, LONG(MSGFLAG_READ));
    Mapi().FreeBuffer(values);
    EXPECT_EQ(ReadStream(reread.Get(), PR_BODY), std::string(9000, 'x')) << "the rest of the file is kept";

    SBinary firstEntry{ULONG(first.size()), reinterpret_cast<LPBYTE>(first.data())};
    ENTRYLIST firstList{1, &firstEntry};
    ASSERT_EQ(inbox->SetReadFlags(&firstList, 0, nullptr, CLEAR_READ_FLAG), S_OK);
    EXPECT_NE(Read("Work/Personal/Inbox/0001.msg").find("0x0E070003: 0\n"), std::string::npos);

    // Copy, then move, to another folder; the copy takes a free name.
    std::string doneId = Id("Personal/Done");
    ULONG type = 0;
    IUnknown* unknown = nullptr;
    ASSERT_EQ(inbox->OpenEntry(ULONG(doneId.size()), AsId(doneId), &IID_IMAPIFolder, 0x18, &type, &unknown),
              S_OK);
    ComPtr<IMAPIFolder> done;
    done.Attach(reinterpret_cast<IMAPIFolder*>(unknown));
    // The copy arrives in Done as 0002.msg. The move then finds that name taken and becomes
    // 0002-2.msg, and only the move removes the file from the inbox.
    ASSERT_EQ(inbox->CopyMessages(&list, nullptr, done.Get(), 0, nullptr, 0), S_OK);
    ASSERT_EQ(inbox->CopyMessages(&list, nullptr, done.Get(), 0, nullptr, MESSAGE_MOVE), S_OK);
    EXPECT_TRUE(std::filesystem::exists(Root() + "/Work/Personal/Done/0002.msg"));
    EXPECT_TRUE(std::filesystem::exists(Root() + "/Work/Personal/Done/0002-2.msg"));
    EXPECT_FALSE(std::filesystem::exists(Root() + "/Work/Personal/Inbox/0002.msg"));

    // A message that is no longer there, or one of another folder, is not acted on.
    EXPECT_EQ(inbox->DeleteMessages(&list, 0, nullptr, 0), MakeHResult(0x00040680));
    // This message does exist, but in Done, so the inbox must not find it.
    std::string doneMessage = Id("Personal/Done/0002.msg");
    EXPECT_EQ(inbox->SetMessageStatus(ULONG(doneMessage.size()), AsId(doneMessage), 1, 1, nullptr),
              MAPI_E_NOT_FOUND);
    ASSERT_EQ(inbox->DeleteMessages(&firstList, 0, nullptr, 0), S_OK);
    EXPECT_FALSE(std::filesystem::exists(Root() + "/Work/Personal/Inbox/0001.msg"));

    Write("Work/Personal/Inbox/folder.txt", "!DeleteMessages: 0x80004005\n");
    // The folder is opened again after its file changed. The list names a message that has already
    // gone, yet the set-up failure is what comes back.
    inbox = OpenInbox();
    EXPECT_EQ(inbox->DeleteMessages(&list, 0, nullptr, 0), MAPI_E_CALL_FAILED);
}

TEST_F(ProviderTest, AddressBookOpensMailUsersOfTheProfile) {
    Write("Work/addressbook/alice.user", "0x39FE001E: alice@example.org\n");
    Logon();
    ComPtr<IAddrBook> book;
    ASSERT_EQ(session_->OpenAddressBook(0, nullptr, AB_NO_DIALOG, book.ReleaseAndGetAddressOf()), S_OK);
    // Address book entries are also named from the profile's folder, so no store is part of the
    // path.
    std::string id = Id("addressbook/alice.user");
    ULONG type = 0;
    IUnknown* unknown = nullptr;
    ASSERT_EQ(book->OpenEntry(ULONG(id.size()), AsId(id), &IID_IMailUser, MAPI_BEST_ACCESS, &type, &unknown),
              S_OK);
    EXPECT_EQ(type, MAPI_MAILUSER);
    ComPtr<IMailUser> user;
    user.Attach(reinterpret_cast<IMailUser*>(unknown));
    SizedSPropTagArray<1> tags{1, {PR_SMTP_ADDRESS}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    ASSERT_EQ(user->GetProps(tags.Get(), 0, &count, &values), S_OK);
    EXPECT_STREQ(values[0].Value.lpszA, "alice@example.org");
    Mapi().FreeBuffer(values);

    ULONG equal = 0;
    // A separate copy with its own buffer, so the identifiers must be compared by their bytes and
    // not by their addresses.
    std::string same = id;
    ASSERT_EQ(book->CompareEntryIDs(ULONG(id.size()), AsId(id), ULONG(same.size()), AsId(same), 0, &equal),
              S_OK);
    EXPECT_EQ(equal, 1u);
}

// Runs without Initialize or a logon, so the buffer functions have to work before either.
TEST_F(ProviderTest, BuffersAreFreedWithTheirLinkedBlocksAndStrayFreesAreRefused) {
    void* root = nullptr;
    ASSERT_EQ(Mapi().AllocateBuffer(16, &root), S_OK);
    void* more = nullptr;
    // Links the new block to root: it has no life of its own and goes when root is freed.
    ASSERT_EQ(Mapi().AllocateMore(32, root, &more), S_OK);
    EXPECT_EQ(Mapi().FreeBuffer(more), ULONG(MAPI_E_INVALID_PARAMETER)) << "only roots are freed";
    // The address of a local variable never came from AllocateBuffer, so it must be refused as a
    // root.
    int local = 0;
    EXPECT_EQ(Mapi().AllocateMore(8, &local, &more), MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(Mapi().FreeBuffer(root), 0u);
    EXPECT_EQ(Mapi().FreeBuffer(root), ULONG(MAPI_E_INVALID_PARAMETER)) << "a second free changes nothing";
    EXPECT_EQ(Mapi().FreeBuffer(nullptr), 0u);
}

// Calls Uninitialize itself and leaves initialised_ at 0, so TearDown adds no further calls. The
// session is a local pointer because it has to outlive the last Uninitialize.
TEST_F(ProviderTest, WhatOutlivesTheLastUninitialiseIsReported) {
    MAPIINIT_0 init{0, 0};
    ASSERT_EQ(Mapi().Initialize(&init), S_OK);
    // Initialisations are counted: two calls need two Uninitialize calls, and only the second of
    // those ends the provider's work and writes the report.
    ASSERT_EQ(Mapi().Initialize(&init), S_OK);
    ComPtr<IMAPISession> session;
    ASSERT_EQ(Mapi().LogonEx(0, nullptr, nullptr, MAPI_EXTENDED, session.ReleaseAndGetAddressOf()), S_OK);
    void* buffer = nullptr;
    ASSERT_EQ(Mapi().AllocateBuffer(4, &buffer), S_OK);
    Mapi().Uninitialize();
    EXPECT_FALSE(std::filesystem::exists(Root() + "/leaks.log")) << "one initialisation is still open";
    Mapi().Uninitialize();
    EXPECT_EQ(Read("leaks.log"), "MAPIUninitialize: 1 buffers and 1 objects alive\n");
    // Both must still be releasable after the last Uninitialize. Left alive, they would be counted
    // again in the reports of later tests, which share this provider.
    session.Reset();
    Mapi().FreeBuffer(buffer);
    // The log was expected here, but TearDown fails any test that leaves one behind.
    std::filesystem::remove(Root() + "/leaks.log");
}

} // namespace
