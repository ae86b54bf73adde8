// What the SMTP Sender's peer tests share: the sender, the socket connector and every MIME class served
// in-process, the host's logger, a recording debugger, aiosmtpd, and Python's reading of a sent message.
#pragma once

#include "connectors/SocketConnector.h"
#include "framework/persistence/CustomProperty.h"
#include "output/tests/OutputTestSupport.h"
#include "senders/SMTPSender.h"
#include "senders/tests/peer/SmtpTestServer.h"
#include "vortane/Attachments.h"
#include "vortane/ContentDisposition.h"
#include "vortane/ContentType.h"
#include "vortane/DataObject.h"
#include "vortane/HeaderCharset.h"
#include "vortane/Mailbox.h"
#include "vortane/Mailboxes.h"
#include "vortane/MessageCharset.h"
#include "vortane/MessageDecoder.h"
#include "vortane/MessageParameters.h"
#include "vortane/MessagePart.h"
#include "vortane/MessageParts.h"

#include <map>
#include <sstream>

// One leaf part as Python's email package reads it; "-" for nothing.
struct ReadPart {
    // payload holds the decoded bytes in hex, in the form HexOf gives, so that binary content fits
    // into one field of a line.
    std::string type, charset, encoding, filename, payload;
    bool operator==(const ReadPart&) const = default;
};

// Lets a failed EXPECT_EQ print the parts as text.
inline std::ostream& operator<<(std::ostream& out, const ReadPart& part) {
    return out << part.type << " " << part.charset << " " << part.encoding << " " << part.filename << " "
               << part.payload;
}

// A message as read_message.py prints it.
struct ReadMessage {
    // A list and not a map, so that repeated fields are kept, in the order read.
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<ReadPart> parts;
    // Each message/* part: "TYPE ENCODING FILENAME SUBJECT".
    std::vector<std::string> enclosed;
    // What the parser found wrong with the message; the tests expect none.
    std::vector<std::string> defects;
    // Seconds since 1970, as the tests compare it with std::time; 0 when no date line was read.
    long long date = 0;

    // The decoded value of the first field of that name (any case); "(none)" without one.
    std::string Header(const std::string& name) const {
        for (const auto& [field, value] : headers)
            if (strcasecmp(field.c_str(), name.c_str()) == 0)
                return value;
        return "(none)";
    }
};

// Each line is a record: its kind, then its values, split at tabs. For example "part",
// "text/plain", "utf-8", "8bit", "-", "48692e" becomes a ReadPart whose payload is "Hi." in hex. A
// line of another kind or with another number of fields is passed over, so a change in the
// script's output must be matched here.
inline ReadMessage ReadSentMessage(const std::string& path) {
    ReadMessage message;
    std::istringstream lines(ReadWithPythonEmail(path));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        // getline yields no field for an empty one at the end of the line, which would make the
        // count wrong; the "-" for nothing avoids that.
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        if (fields.size() == 3 && fields[0] == "header")
            message.headers.emplace_back(fields[1], fields[2]);
        else if (fields.size() == 6 && fields[0] == "part")
            message.parts.push_back({fields[1], fields[2], fields[3], fields[4], fields[5]});
        else if (fields.size() == 5 && fields[0] == "enclosed")
            message.enclosed.push_back(fields[1] + " " + fields[2] + " " + fields[3] + " " + fields[4]);
        else if (fields.size() == 2 && fields[0] == "defect")
            message.defects.push_back(fields[1]);
        else if (fields.size() == 2 && fields[0] == "date")
            message.date = std::stoll(fields[1]);
    }
    return message;
}

inline std::string HexOf(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // unsigned, because a plain char may be signed: 0xfc would then be negative and index before
    // digits. As it is, 0xfc gives 15 and 12, so "fc".
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex.empty() ? "-" : hex;
}

// A test calls Address first, then Put for what differs, then Bind, then Attach if it reads the
// trace, and Execute last. Put, Address and Bind work on the current sender, so they have to
// follow NewSender.
class SenderFixture : public OutputFixture {
protected:
    // The body runs after all members are initialised, so the ScopedClass members below are in
    // place before NewSender creates the sender by its CLSID.
    SenderFixture() {
        vlm::CreateObject(debugger);
        NewSender();
    }

    // A sender as created, named SMTPSender1, in place of the one before.
    void NewSender() {
        // Debugger and variables were given to the sender before, so Attach and Bind are needed
        // again after this.
        sender = Create<IKVBProcessor>(CLSID_KVBSMTPProcessor);
        // Replaced together with sender; otherwise Put would still write to the old one.
        descriptor = DescriptorOf(sender.Get());
        // This name stands in front of the errors that the tests compare, as in "SMTPSender1:
        // Invalid SMTP server".
        descriptor->put_ScriptName(Text("SMTPSender1").Get());
    }

    void Put(const char* name, const std::string& text) { PutCustom(descriptor.Get(), name, text); }
    // The array is not handed back after the change, so this relies on get_CustomProperties giving
    // the sender's own array.
    void PutNumber(const char* name, LONG number) {
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant value(number);
        put_CustomProperty(properties.Get(), name, value.Get());
    }
    std::string Stored(const char* name) {
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant value(std::u16string_view(u""));
        get_CustomProperty(properties.Get(), name, value.Get());
        // A value that is not a string gives "" as well, so this is of use for text settings only.
        return value.Type() == VT_BSTR ? DebuggerTestText(value.Get()->bstrVal) : "";
    }
    // A sender that talks to server: From, To and Subject set, no authentication.
    void Address(const SmtpTestServer& server) { Address(server.Port()); }
    // Overwrites From, To and Subject, so a test's own values must be put afterwards. Settings not
    // named here, such as Body or CC, keep what they had.
    void Address(int port) {
        Put("Server", "127.0.0.1");
        PutNumber("Port", port);
        PutNumber("Timeout", 5000);
        Put("Helo", "client.example");
        Put("From", "Shop <shop@example.com>");
        Put("To", "ann@example.org");
        Put("Subject", "Order 42");
    }
    // GenerateScript into a new engine (returned), then the variables bound as the rule script binds them.
    ComPtr<ScriptTestEngine> Bind(const std::vector<std::pair<std::string, IDispatch*>>& variables = {}) {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(sender.Get(), ui), S_OK);
        // The script is generated before the variables are added. The engine records the calls
        // made on it, which a test can compare; one that needs only the bound variables drops it.
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        for (const auto& [name, variable] : variables) {
            LONG kept = 0;
            EXPECT_EQ(sender->AddVariable(Text(name).Get(), variable, &kept), S_OK);
        }
        return engine;
    }
    // The trace stays empty without this call. The ASSERT in it leaves only Attach, not the test
    // that called it.
    void Attach() {
        ComPtr<IKVBDebugSupport> support;
        ASSERT_EQ(QueryInterfaceTo(sender.Get(), support), S_OK);
        support->put_Debugger(static_cast<IKVBDebugger*>(debugger.Get()));
    }
    LONG Execute() {
        // Neither 0 nor 1, so a result that was not written cannot pass for a failed or a
        // successful send. A failed send is still S_OK and shows only as 0 here.
        LONG result = -1;
        EXPECT_EQ(sender->Execute(&result), S_OK);
        return result;
    }
    // One string with "|" after each line, so a test can search across lines or check the end:
    // "Status: Succeeded|" is the last 18 characters.
    std::string Trace() const {
        std::string all;
        for (const std::string& line : debugger->lines)
            all += line + "|";
        return all;
    }

    // Members are destroyed in reverse order, so descriptor, sender and debugger are released
    // before the classes go. Keep these above them.
    ScopedClass senderClass = ScopedClass::Of<CKVBSMTPProcessor>(CLSID_KVBSMTPProcessor);
    ScopedClass connectorClass = ScopedClass::Of<CKVBSocketConnector>(CLSID_KVBSocketConnector);
    ScopedClass dataClass = ScopedClass::Of<CKVBDataObject>(CLSID_KVBDataObject);
    ScopedClass partClass = ScopedClass::Of<CKVBMessagePart>(CLSID_KVBMessagePart);
    ScopedClass partsClass = ScopedClass::Of<CKVBMessageParts>(CLSID_KVBMessageParts);
    ScopedClass parametersClass = ScopedClass::Of<CKVBMessageParameters>(CLSID_KVBMessageParameters);
    ScopedClass attachmentsClass = ScopedClass::Of<CKVBMessageAttachments>(CLSID_KVBMessageAttachments);
    ScopedClass mailboxClass = ScopedClass::Of<CKVBMessageMailbox>(CLSID_KVBMessageMailbox);
    ScopedClass mailboxesClass = ScopedClass::Of<CKVBMessageMailboxes>(CLSID_KVBMessageMailboxes);
    ScopedClass headerCharsetClass = ScopedClass::Of<CKVBHeaderCharset>(CLSID_KVBHeaderCharset);
    ScopedClass contentTypeClass = ScopedClass::Of<CKVBMessageContentType>(CLSID_KVBMessageContentType);
    ScopedClass dispositionClass =
        ScopedClass::Of<CKVBMessageContentDisposition>(CLSID_KVBMessageContentDisposition);
    ScopedClass charsetClass = ScopedClass::Of<CKVBMessageCharset>(CLSID_KVBMessageCharset);
    ScopedClass decoderClass = ScopedClass::Of<CKVBMessageDecoder>(CLSID_KVBMessageDecoder);
    ComPtr<OutputTestDebugger> debugger;
    ComPtr<IKVBProcessor> sender;
    ComPtr<IKVBComponent> descriptor;
};
