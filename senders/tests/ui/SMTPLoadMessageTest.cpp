// "Load Message ..." of the SMTP Sender's Message page over message files written by Python's email
// package: encoded sender name and subject, three recipients, the other header fields moved to the
// Advanced page, and the body of a plain, a mixed (attachment left out), an alternative and a related
// message.
#include "senders/MessageFileSpread.h"
#include "senders/SMTPAdvancedPage.h"
#include "senders/SMTPMessagePage.h"
#include "senders/SMTPSender.h"
#include "senders/tests/ui/SenderSheetSupport.h"

#include <QFileDialog>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace smtp_load_message_test {

using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

// What the fields hold after loading a message of one kind.
struct Loaded {
    // The grid's rows are joined into attaches with a "|" after each one. One stored path and the
    // grid's empty last row therefore read "/srv/kept.pdf||".
    std::string from, to, subject, body, headers, attaches;
};

// The tests here store old values, load a message file in a running sheet, and then compare two
// things: what the fields showed before the sheet closed, and what the component holds afterwards.
class SMTPLoadMessage : public SenderSheet<CKVBSMTPProcessor> {
protected:
    // Has the Python script write a message of the given kind into the test's home directory and
    // returns its path. Both kind and path go into the shell command unquoted, so neither may hold
    // spaces or shell characters.
    std::string Write(const std::string& kind) {
        const std::string path = home.Path() + "/" + kind + ".eml";
        // Debian's python3 first: it starts at once, a version manager's shim does not.
        const std::string command = "PATH=/usr/bin:$PATH python3 " VLM_SOURCE_DIR
                                    "/senders/tests/peers/write_message.py " +
                                    kind + " " + path;
        // An EXPECT is used because the ASSERT macros need a function returning void. If the
        // script fails, the path is still returned and the later checks fail as well.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    // Opens the sheet, loads the file at path (an empty path cancels the file dialog), reads the
    // fields, then closes the sheet with button.
    Loaded LoadInSheet(const std::string& path, int button, bool advancedShownFirst = false) {
        // Filled by reference while the sheet runs, because the page widgets can be read only as
        // long as the window is there.
        Loaded loaded;
        // The 1 opens the sheet with the flag that lets OK store; with 0 the sheet stores nothing.
        Configure(1, [&](QDialog& window) {
            // Selecting the Advanced tab first means its fields already show the old settings when
            // the file is loaded, so the load has to refresh a page that has been shown.
            if (advancedShownFirst)
                Page(window, 1);
            QWidget& message = Page(window, 0);
            {
                // The driver has to be in place before the click, because the file dialog is modal
                // and must be answered while the click is still being handled. The inner block
                // ends the driver before the sheet itself is closed.
                ScopedModalDriver files([&](QDialog& dialog) {
                    // The cast is unchecked, so the dialog opened by the click must be a
                    // QFileDialog.
                    auto& chooser = static_cast<QFileDialog&>(dialog);
                    EXPECT_EQ(chooser.windowTitle(), "Message File Name");
                    if (path.empty())
                        return dialog.reject();
                    chooser.selectFile(QString::fromStdString(path));
                    dialog.accept();
                });
                EXPECT_TRUE(Click(&message, IDC_KVB_SMTP_LOAD_MESSAGE));
            }
            loaded.from = EditText(message, IDC_KVB_SMTP_FROM);
            loaded.to = EditText(message, IDC_KVB_SMTP_TO);
            loaded.subject = EditText(message, IDC_KVB_SMTP_SUBJECT);
            loaded.body = EditText(message, IDC_KVB_SMTP_BODY);
            // Without advancedShownFirst this is the first time the helper selects the Advanced
            // tab, so the headers read next are what the load left for a page not yet selected
            // here.
            QWidget& advanced = Page(window, 1);
            loaded.headers = EditText(advanced, IDC_KVB_SMTP_HEADERS);
            for (const std::string& row : Rows(Grid(advanced, IDC_KVB_SMTP_ATTACHES)))
                loaded.attaches += row + "|";
            // The fields were read above, so the result tells what the load did to the sheet,
            // whichever button ends it.
            Click(&window, button);
        });
        return loaded;
    }
    // These values differ from what the message files give, so a field that the load missed shows
    // up as old text. The attachment is the exception: it is expected to survive a load.
    void StoreFields() {
        Store("From", "old@x");
        Store("To", "old@y");
        Store("Subject", "old subject");
        Store("Body", "old body");
        Store("Headers", "X-Old: 1");
        Store("Attaches", "/srv/kept.pdf");
    }
};

constexpr const char* kFrom = "\"Jürgen Weiß\" <juergen@example.org>";
// The name with a comma stays in quotes; otherwise "Carl, Jr." would read as two entries in this
// comma-separated list.
constexpr const char* kTo =
    "\"Ann Lee\" <ann@example.org>,<bob@example.org>,\"Carl, Jr.\" <carl@example.org>";
constexpr const char* kSubject = "Grüße aus Köln";

TEST_F(SMTPLoadMessage, APlainMessageFillsTheFieldsAndOkStoresThem) {
    New();
    StoreFields();
    const Loaded loaded = LoadInSheet(Write("plain"), IDOK);
    EXPECT_EQ(loaded.from, kFrom);
    EXPECT_EQ(loaded.to, kTo);
    EXPECT_EQ(loaded.subject, kSubject);
    EXPECT_EQ(loaded.body, "Grüße,\nzweite Zeile\n");
    // From, To and Subject are missing here because they have fields of their own. The transfer
    // encoding is still listed as the message had it, although the body above is already decoded.
    EXPECT_EQ(loaded.headers, "Message-ID: <load-1@example.org>\nX-Order: 4711\n"
                              "Content-Type: text/plain; charset=\"utf-8\"\n"
                              "Content-Transfer-Encoding: quoted-printable\nMIME-Version: 1.0\n");
    EXPECT_EQ(loaded.attaches, "/srv/kept.pdf||");
    EXPECT_EQ(StoredText("Subject"), "'" + std::string(kSubject) + "'");
    EXPECT_EQ(StoredText("From"), "'" + std::string(kFrom) + "'");
    // The path was stored without a line end; OK writes the grid back with one after the path and
    // leaves out the empty last row.
    EXPECT_EQ(StoredText("Attaches"), "'/srv/kept.pdf\n'");
}

TEST_F(SMTPLoadMessage, MultipartBodiesKeepTheirBoundaryLinesAndLeaveAttachmentsOut) {
    // The full boundary text is not fixed, so the pieces check just its "--=" start and the "--"
    // that closes the last line.
    const struct Case {
        const char* kind;
        std::vector<std::string> pieces; // in the body, in this order
        std::vector<std::string> absent;
    } cases[] = {
        {"mixed",
         {"--=", "Content-Type: text/plain\n\nGrüße,\nzweite Zeile\n", "--\n"},
         {"order.pdf", "base64", "charset"}},
        {"alternative",
         {"--=", "Content-Type: text/plain\n\nGrüße,\nzweite Zeile\n", "Content-Type: text/html\n",
          "<p>Grüße</p>\n", "--\n"},
         {"charset", "Content-Transfer-Encoding"}},
        {"related", {"--=", "<p>Grüße <img src=\"cid:logo\"></p>", "--\n"}, {"GIF89a"}},
    };
    for (const Case& c : cases) {
        New();
        StoreFields();
        const Loaded loaded = LoadInSheet(Write(c.kind), IDOK);
        // The parentheses make ": " join a std::string first. Without them two character pointers
        // would be added, which does not compile.
        SCOPED_TRACE(c.kind + (": " + loaded.body));
        EXPECT_EQ(loaded.subject, kSubject);
        EXPECT_EQ(loaded.to, kTo);
        // Marks the end of the last piece found, so the next search starts there and the pieces
        // must come in order. If a piece is missing it stays put, and the remaining pieces are
        // still looked for.
        std::size_t at = 0;
        for (const std::string& piece : c.pieces) {
            const std::size_t found = loaded.body.find(piece, at);
            EXPECT_NE(found, std::string::npos) << piece;
            at = found == std::string::npos ? at : found + piece.size();
        }
        for (const std::string& piece : c.absent)
            EXPECT_EQ(loaded.body.find(piece), std::string::npos) << piece;
        EXPECT_EQ(loaded.attaches, "/srv/kept.pdf||");
        EXPECT_NE(loaded.headers.find("X-Order: 4711"), std::string::npos);
        // X-Order has to move to the header field, while a Received field must not be carried
        // over.
        EXPECT_EQ(loaded.headers.find("Received"), std::string::npos);
    }
}

TEST_F(SMTPLoadMessage, CancelAfterLoadingKeepsTheStoredSettings) {
    New();
    StoreFields();
    // Taken before the sheet opens, so the comparison at the end covers the whole stored state and
    // not just the loaded fields.
    const std::string saved = Saved();
    const Loaded loaded = LoadInSheet(Write("plain"), IDCANCEL, true);
    EXPECT_EQ(loaded.subject, kSubject);
    EXPECT_NE(loaded.headers.find("X-Order: 4711"), std::string::npos) << "a shown Advanced page follows";
    EXPECT_EQ(Saved(), saved);
}

// Cancelled, and a file over the size that is loaded (sparse: nothing is written).
TEST_F(SMTPLoadMessage, AFileThatIsNotLoadedLeavesEveryField) {
    const std::string huge = home.Path() + "/huge.eml";
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before its size is changed.
    std::ofstream(huge) << "Subject: big\r\n\r\n";
    // One byte over the limit is the smallest size that must be refused.
    std::filesystem::resize_file(huge, kKVBMaxLoadedMessageBytes + 1);
    // The empty path makes LoadInSheet cancel the file dialog, while the huge file is chosen and
    // accepted. Both must leave the fields of both pages as stored.
    for (const std::string& path : {std::string(), huge}) {
        New();
        StoreFields();
        const Loaded loaded = LoadInSheet(path, IDCANCEL);
        EXPECT_EQ(loaded.from, "old@x") << path;
        EXPECT_EQ(loaded.body, "old body") << path;
        EXPECT_EQ(loaded.headers, "X-Old: 1") << path;
    }
}

} // namespace smtp_load_message_test
