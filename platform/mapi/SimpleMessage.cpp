/*
 * Turns one loaded property file into a MapiMessage that its caller can release with a single
 * free. BuildSimpleMessage allocates the message as the root, and Block links each string and
 * array to that root, so the fill functions hand out plain pointers and free nothing. Block also
 * remembers a failed allocation, which lets the fill functions carry on with nulls until one check
 * near the end turns it into an error. Attachments held by value take another way: their bytes go
 * to the session, which writes them to disk and gives back a path.
 */
#include "platform/mapi/SimpleMessage.h"

#include "platform/mapi/Buffers.h"
#include "platform/mapi/Mapi.h"
#include "platform/win32/TimeZone.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace vlm::mapi {
namespace {

constexpr ULONG PR_MESSAGE_CLASS = 0x001A001E;
constexpr ULONG PR_READ_RECEIPT_REQUESTED = 0x0029000B;
constexpr ULONG PR_ATTACH_PATHNAME = 0x3708001E;
constexpr ULONG PR_ATTACH_LONG_PATHNAME = 0x370D001E;
constexpr ULONG PR_RENDERING_POSITION = 0x370B0003;
constexpr ULONG MSGFLAG_UNSENT = 0x00000008;
constexpr ULONG kNoPosition = 0xFFFFFFFF;
constexpr int64_t kFileTimeTicksPerSecond = 10000000;
// 134774 days of 86400 seconds lie between the start of 1601, where FILETIME counts from, and the
// start of 1970.
constexpr int64_t kUnixEpochAsFileTimeSeconds = 11644473600;

// Blocks linked to one root, freed with it; Failed() once any allocation did not succeed.
class Block {
public:
    explicit Block(void* root) : root_(root) {}
    bool Failed() const { return failed_; }

    // Gives count zeroed elements. Null has two meanings: count was 0, which is no error, or
    // memory ran out, which Failed() tells. After one failure no further allocation is tried.
    template <class T> T* Array(std::size_t count) {
        if (count == 0)
            return nullptr;
        void* block = nullptr;
        if (failed_ || FAILED(AllocateMore(static_cast<ULONG>(count * sizeof(T)), root_, &block))) {
            failed_ = true;
            return nullptr;
        }
        std::memset(block, 0, count * sizeof(T));
        return static_cast<T*>(block);
    }
    LPSTR Text(const std::string& text) {
        char* copy = Array<char>(text.size() + 1);
        if (copy)
            std::memcpy(copy, text.c_str(), text.size() + 1);
        return copy;
    }
    // Null for a missing property.
    LPSTR Prop(const PropList& props, ULONG tag) {
        // A property that is present but empty gives an empty string, not null.
        const StoredProp* found = FindProp(props, tag);
        return found ? Text(found->bytes) : nullptr;
    }

private:
    void* root_;
    bool failed_ = false;
};

// Missing and empty look the same here, unlike in Block::Prop; the callers treat both as not
// given.
std::string TextOf(const PropList& props, ULONG tag) {
    const StoredProp* found = FindProp(props, tag);
    return found ? found->bytes : std::string();
}

// "YYYY/MM/DD HH:MM" in local time, empty for a time the clock cannot place.
std::string DateReceived(int64_t fileTime) {
    // 116444736000000000 ticks are 11644473600 seconds, which leaves 0 after the offset:
    // 1970/01/01 00:00 UTC. Parts of a second are dropped.
    const std::time_t seconds =
        static_cast<std::time_t>(fileTime / kFileTimeTicksPerSecond - kUnixEpochAsFileTimeSeconds);
    std::tm parts{};
    if (!gmtime_r(&seconds, &parts))
        return {};
    SYSTEMTIME utc{};
    utc.wYear = static_cast<WORD>(parts.tm_year + 1900);
    utc.wMonth = static_cast<WORD>(parts.tm_mon + 1);
    utc.wDay = static_cast<WORD>(parts.tm_mday);
    utc.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    utc.wHour = static_cast<WORD>(parts.tm_hour);
    utc.wMinute = static_cast<WORD>(parts.tm_min);
    utc.wSecond = static_cast<WORD>(parts.tm_sec);
    SYSTEMTIME local{};
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return {};
    char text[32];
    // Five fields of at most five digits, four separators and the terminator need 30 bytes, so the
    // text is not cut.
    std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u", local.wYear, local.wMonth, local.wDay,
                  local.wHour, local.wMinute);
    return text;
}

// "SMTP" and "x" give "SMTP:x". Without a type the bare address stands, and a type without an
// address gives nothing rather than "SMTP:".
std::string Address(const std::string& type, const std::string& address) {
    return type.empty() || address.empty() ? address : type + ":" + address;
}

void FillRecipient(Block& block, MapiRecipDesc& recipient, ULONG recipClass, const std::string& name,
                   const std::string& address) {
    recipient.ulRecipClass = recipClass;
    recipient.lpszName = name.empty() ? nullptr : block.Text(name);
    recipient.lpszAddress = address.empty() ? nullptr : block.Text(address);
}

void FillOriginator(Block& block, const PropList& props, MapiRecipDesc& originator) {
    std::string name = TextOf(props, PR_SENDER_NAME);
    std::string address = Address(TextOf(props, PR_SENDER_ADDRTYPE), TextOf(props, PR_SENDER_EMAIL_ADDRESS));
    // The second pair of properties is used only when the first gives neither name nor address, so
    // a name from one is not joined to an address from the other.
    if (name.empty() && address.empty()) {
        name = TextOf(props, PR_SENT_REPRESENTING_NAME);
        address = Address(TextOf(props, PR_SENT_REPRESENTING_ADDRTYPE),
                          TextOf(props, PR_SENT_REPRESENTING_EMAIL_ADDRESS));
    }
    FillRecipient(block, originator, MAPI_ORIG, name, address);
}

void FillRecipients(Block& block, const PropertyFile& file, MapiMessage& message) {
    const std::vector<const PropSection*> rows = file.SectionsOf("recipient");
    message.lpRecips = block.Array<MapiRecipDesc>(rows.size());
    if (!message.lpRecips)
        return;
    // Set only once the array exists: a reader who trusts the count does not run into a null
    // lpRecips.
    message.nRecipCount = static_cast<ULONG>(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PropList& props = rows[i]->props;
        const StoredProp* type = FindProp(props, PR_RECIPIENT_TYPE);
        FillRecipient(block, message.lpRecips[i], type ? static_cast<ULONG>(type->number) : MAPI_TO,
                      TextOf(props, PR_DISPLAY_NAME),
                      Address(TextOf(props, PR_ADDRTYPE), TextOf(props, PR_EMAIL_ADDRESS)));
    }
}

// A row that does not state its method counts as attached by value.
LONG MethodOf(const PropList& props) {
    const StoredProp* method = FindProp(props, PR_ATTACH_METHOD);
    return method ? static_cast<LONG>(method->number) : ATTACH_BY_VALUE;
}

// The path a file row's data is found at: a temporary file of the data, or the file referred to.
ULONG FilePath(const PropList& props, SimpleSession& session, std::string& path) {
    if (MethodOf(props) == ATTACH_BY_VALUE) {
        // A row without data still gets its file, an empty one.
        const StoredProp* data = FindProp(props, PR_ATTACH_DATA_BIN);
        std::string name = TextOf(props, PR_ATTACH_LONG_FILENAME);
        if (name.empty())
            name = TextOf(props, PR_ATTACH_FILENAME);
        return session.WriteTemporaryFile(name, data ? data->bytes : std::string(), path)
                   ? SUCCESS_SUCCESS
                   : MAPI_E_ATTACHMENT_WRITE_FAILURE;
    }
    path = TextOf(props, PR_ATTACH_LONG_PATHNAME);
    if (path.empty())
        path = TextOf(props, PR_ATTACH_PATHNAME);
    return SUCCESS_SUCCESS;
}

ULONG FillFiles(Block& block, const PropertyFile& file, SimpleSession& session, MapiMessage& message) {
    std::vector<const PropSection*> rows;
    // The rows are filtered before the array is sized, so nFileCount matches the filled records.
    // The method range runs from by-value through the by-reference kinds; embedded messages and
    // OLE objects are numbered above it.
    for (const PropSection* row : file.SectionsOf("attachment")) {
        const LONG how = MethodOf(row->props);
        if (how >= ATTACH_BY_VALUE && how <= ATTACH_BY_REF_ONLY)
            rows.push_back(row);
    }
    message.lpFiles = block.Array<MapiFileDesc>(rows.size());
    // Null here is either no files or no memory; the second is caught by the Failed() check in
    // BuildSimpleMessage.
    if (!message.lpFiles)
        return SUCCESS_SUCCESS;
    message.nFileCount = static_cast<ULONG>(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PropList& props = rows[i]->props;
        MapiFileDesc& desc = message.lpFiles[i];
        std::string path;
        // The half-filled message is left to BuildSimpleMessage, which frees the root. Temporary
        // files already written for earlier rows stay until the session is destroyed.
        if (ULONG failure = FilePath(props, session, path); failure != SUCCESS_SUCCESS)
            return failure;
        const StoredProp* position = FindProp(props, PR_RENDERING_POSITION);
        desc.nPosition = position ? static_cast<ULONG>(position->number) : kNoPosition;
        desc.lpszPathName = block.Text(path);
        desc.lpszFileName = block.Prop(props, PR_ATTACH_LONG_FILENAME);
        if (!desc.lpszFileName)
            desc.lpszFileName = block.Prop(props, PR_ATTACH_FILENAME);
    }
    return SUCCESS_SUCCESS;
}

} // namespace

// The result is handed over only when complete: out stays null on each failure.
ULONG BuildSimpleMessage(const PropertyFile& file, ULONG flags, SimpleSession& session, lpMapiMessage* out) {
    *out = nullptr;
    void* root = nullptr;
    if (FAILED(AllocateBuffer(sizeof(MapiMessage), &root)))
        return MAPI_E_INSUFFICIENT_MEMORY;
    auto* message = static_cast<MapiMessage*>(root);
    std::memset(message, 0, sizeof *message);
    Block block(root);
    const PropList& props = file.Top().props;

    message->lpszSubject = block.Prop(props, PR_SUBJECT);
    if (!(flags & MAPI_ENVELOPE_ONLY))
        message->lpszNoteText = block.Prop(props, PR_BODY);
    const std::string messageClass = TextOf(props, PR_MESSAGE_CLASS);
    // A message without a class counts as interpersonal, so its type stays null just as for
    // "IPM.Note".
    if (!messageClass.empty() && messageClass.compare(0, 3, "IPM") != 0)
        message->lpszMessageType = block.Text(messageClass);
    if (const StoredProp* time = FindProp(props, PR_MESSAGE_DELIVERY_TIME)) {
        const std::string date = DateReceived(time->number);
        if (!date.empty())
            message->lpszDateReceived = block.Text(date);
    }
    const StoredProp* messageFlags = FindProp(props, PR_MESSAGE_FLAGS);
    const int64_t state = messageFlags ? messageFlags->number : 0;
    const StoredProp* receipt = FindProp(props, PR_READ_RECEIPT_REQUESTED);
    // Missing message flags count as 0, which reads as unread and sent: MAPI_UNREAD | MAPI_SENT is
    // 5. With only MSGFLAG_READ set the result is MAPI_SENT, 4.
    message->flFlags = (state & MSGFLAG_READ ? 0 : MAPI_UNREAD) | (state & MSGFLAG_UNSENT ? 0 : MAPI_SENT) |
                       (receipt && receipt->number ? MAPI_RECEIPT_REQUESTED : 0);
    message->lpOriginator = block.Array<MapiRecipDesc>(1);
    if (message->lpOriginator)
        FillOriginator(block, props, *message->lpOriginator);
    FillRecipients(block, file, *message);
    ULONG result = SUCCESS_SUCCESS;
    if (!(flags & (MAPI_ENVELOPE_ONLY | MAPI_SUPPRESS_ATTACH)))
        result = FillFiles(block, file, session, *message);
    // An attachment error keeps its own code; lack of memory is reported only when nothing else
    // failed.
    if (result == SUCCESS_SUCCESS && block.Failed())
        result = MAPI_E_INSUFFICIENT_MEMORY;
    if (result != SUCCESS_SUCCESS) {
        // The linked strings and arrays go with the root, so nothing else needs freeing here.
        FreeBuffer(root);
        return result;
    }
    *out = message;
    return SUCCESS_SUCCESS;
}

} // namespace vlm::mapi
