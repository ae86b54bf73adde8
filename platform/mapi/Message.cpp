/*
 * Serves a message and its attachments as MAPI objects over a parsed property file; the read flag
 * is the one value written back. LoadMessage parses the file and moves it into a Message, whose
 * constructor prepares the property list that PropObject reads through Properties(). Tables and
 * attachments are built on request from the file's "attachment" and "recipient" sections. An
 * Attach can lead through OpenEmbeddedMessage back to LoadMessage, which gives a nested message
 * the same behaviour.
 */
#include "platform/mapi/ByteStream.h"
#include "platform/mapi/Layout.h"
#include "platform/mapi/Objects.h"
#include "platform/mapi/PropObject.h"
#include "platform/mapi/Table.h"

#include <sys/stat.h>

namespace vlm::mapi {
namespace {

// Carries a section's set-up faults over to the stream, so that they concern reading and not the
// opening of the property.
StreamFaults FaultsOf(const PropSection& section) {
    StreamFaults faults;
    if (auto failure = section.Failure("Read"))
        faults.readFailure = *failure;
    // Base 0 lets the limit be written in decimal, hex or octal: "0x100" gives 256 and "010" gives
    // 8.
    const std::string limit = section.Setting("ReadLimit");
    if (!limit.empty())
        faults.readLimit = static_cast<ULONG>(std::strtoul(limit.c_str(), nullptr, 0));
    return faults;
}

// A stream over a stored text or binary whose id matches the tag's.
HRESULT OpenValueStream(const PropList& props, const PropSection& section, ULONG tag, REFIID iid,
                        IUnknown** out) {
    // The interface is checked before the search, so a wrong one is reported even when the
    // property does not exist.
    if (iid != IID_IStream && iid != IID_ISequentialStream)
        return MAPI_E_INTERFACE_NOT_SUPPORTED;
    // Only the id is compared, not the requested type: a request for 0x1000001F finds text stored
    // as 0x1000001E and streams its bytes unconverted.
    for (const StoredProp& prop : props)
        if (PROP_ID(prop.tag) == PROP_ID(tag) &&
            (PROP_TYPE(prop.tag) == PT_STRING8 || PROP_TYPE(prop.tag) == PT_BINARY)) {
            IStream* stream = nullptr;
            HRESULT hr = CreateByteStream(prop.bytes, FaultsOf(section), &stream);
            *out = stream;
            return hr;
        }
    return MAPI_E_NOT_FOUND;
}

// One "attachment" section opened as an object. It holds the section by value and keeps the folder
// of the message file, against which the name of an embedded message is resolved.
class Attach final : public PropObject<Attach, IAttach> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    Attach(std::string profileDir, std::string folderPath, PropSection section, ULONG number)
        : profileDir_(std::move(profileDir)), folderPath_(std::move(folderPath)),
          section_(std::move(section)) {
        // The computed properties go into this copy, while section_ stays as loaded and keeps
        // answering for failures and stream settings.
        props_ = section_.props;
        // A number stored in the file wins over the position that OpenAttach counted.
        if (!FindProp(props_, PR_ATTACH_NUM))
            props_.push_back(NumberProp(PR_ATTACH_NUM, number));
        props_.push_back(NumberProp(PR_OBJECT_TYPE, MAPI_ATTACH));
    }

protected:
    const PropList& Properties() const override { return props_; }
    const PropSection& Failures() const override { return section_; }
    HRESULT OpenPropertyObject(ULONG tag, REFIID iid, IUnknown** out) override {
        // The type has to be compared too, because PR_ATTACH_DATA_BIN shares this id; a binary
        // request must fall through to the value stream below.
        if (PROP_TYPE(tag) == PT_OBJECT && PROP_ID(tag) == PROP_ID(PR_ATTACH_DATA_OBJ)) {
            const StoredProp* prop = FindProp(props_, PR_ATTACH_DATA_OBJ);
            if (!prop)
                return MAPI_E_NOT_FOUND;
            if (iid != IID_IMessage && iid != IID_IMAPIProp)
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            // The stored text becomes part of a path, so it is checked before the join. With
            // folder "/p/inbox", the name "inner.txt" opens "/p/inbox/inner.txt".
            if (!IsSafeName(prop->bytes))
                return MAPI_E_CORRUPT_DATA;
            IMessage* message = nullptr;
            HRESULT hr = OpenEmbeddedMessage(profileDir_, folderPath_ + "/" + prop->bytes, &message);
            *out = message;
            return hr;
        }
        return OpenValueStream(props_, section_, tag, iid, out);
    }

private:
    std::string profileDir_;
    std::string folderPath_;
    PropSection section_;
    PropList props_;
};

// A message over its loaded file. relative_ is empty for an embedded message, which therefore gets
// no computed entry identifier and refuses SetReadFlag. file_ supplies the sections and failures,
// while props_ holds the current property values.
class Message final : public PropObject<Message, IMessage> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    Message(std::string profileDir, std::string relative, std::string filePath, PropertyFile file)
        : profileDir_(std::move(profileDir)), relative_(std::move(relative)), filePath_(std::move(filePath)),
          file_(std::move(file)) {
        // The parameter was moved from in the initialiser list, so the body must read the member
        // file_.
        props_ = file_.Top().props;
        if (!relative_.empty())
            props_.push_back(TextProp(PR_ENTRYID, EntryIdOfPath(relative_)));
        props_.push_back(NumberProp(PR_OBJECT_TYPE, MAPI_MESSAGE));
        // Without stored flags the message counts as unread, since MSGFLAG_READ is clear in 0.
        if (!FindProp(props_, PR_MESSAGE_FLAGS))
            props_.push_back(NumberProp(PR_MESSAGE_FLAGS, 0));
        if (!FindProp(props_, PR_MESSAGE_SIZE)) {
            // Zero-initialised so that a failed stat reports size 0. Otherwise the size is that of
            // the property file at the time of opening.
            struct stat info {};
            ::stat(filePath_.c_str(), &info);
            props_.push_back(NumberProp(PR_MESSAGE_SIZE, info.st_size));
        }
    }

    HRESULT GetAttachmentTable(ULONG, LPMAPITABLE* out) override {
        if (!out)
            return MAPI_E_INVALID_PARAMETER;
        *out = nullptr;
        if (auto failure = file_.Top().Failure("GetAttachmentTable"))
            return *failure;
        std::vector<PropList> rows;
        ULONG number = 0;
        for (const PropSection* section : file_.SectionsOf("attachment")) {
            PropList row;
            // Objects have no table value; they are reached by opening the attachment and calling
            // OpenProperty.
            for (const StoredProp& prop : section->props)
                if (PROP_TYPE(prop.tag) != PT_OBJECT)
                    row.push_back(prop);
            // The counter advances for every section, numbered or not, exactly as in OpenAttach.
            // If the second of three sections stores 7, the rows carry 0, 7 and 2, and each number
            // opens its own attachment.
            if (!FindProp(row, PR_ATTACH_NUM))
                row.push_back(NumberProp(PR_ATTACH_NUM, number));
            row.push_back(NumberProp(PR_OBJECT_TYPE, MAPI_ATTACH));
            rows.push_back(std::move(row));
            ++number;
        }
        return CreateTable(std::move(rows), TableFailures(file_.Top(), "AttachmentTable"), out);
    }
    HRESULT OpenAttach(ULONG wanted, LPCIID, ULONG, LPATTACH* out) override {
        if (!out)
            return MAPI_E_INVALID_PARAMETER;
        *out = nullptr;
        ULONG index = 0;
        for (const PropSection* section : file_.SectionsOf("attachment")) {
            // Repeats the numbering of GetAttachmentTable; change both together. If two sections
            // end up with the same number, the first in the file is opened.
            const StoredProp* given = FindProp(section->props, PR_ATTACH_NUM);
            const ULONG own = given ? static_cast<ULONG>(given->number) : index;
            // Must advance before the continue, or later sections without a stored number would
            // get the wrong position.
            ++index;
            if (own != wanted)
                continue;
            // This failure comes from the attachment's own section, so one attachment can fail
            // while the others open.
            if (auto failure = section->Failure("OpenAttach"))
                return *failure;
            // Cuts the file name off: "/p/inbox/m1.txt" gives "/p/inbox".
            const std::string folderPath = filePath_.substr(0, filePath_.rfind('/'));
            Attach* attach = nullptr;
            HRESULT hr = vlm::CreateObject(&attach, profileDir_, folderPath, *section, own);
            *out = attach;
            return hr;
        }
        return MAPI_E_NOT_FOUND;
    }
    HRESULT CreateAttach(LPCIID, ULONG, ULONG*, LPATTACH*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT DeleteAttach(ULONG, ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetRecipientTable(ULONG, LPMAPITABLE* out) override {
        if (!out)
            return MAPI_E_INVALID_PARAMETER;
        *out = nullptr;
        if (auto failure = file_.Top().Failure("GetRecipientTable"))
            return *failure;
        std::vector<PropList> rows;
        LONG rowId = 0;
        for (const PropSection* section : file_.SectionsOf("recipient")) {
            PropList row = section->props;
            // Rows are numbered from 0 in file order.
            row.push_back(NumberProp(PR_ROWID, rowId++));
            rows.push_back(std::move(row));
        }
        return CreateTable(std::move(rows), TableFailures(file_.Top(), "RecipientTable"), out);
    }
    HRESULT ModifyRecipients(ULONG, LPADRLIST) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SubmitMessage(ULONG) override { return MAPI_E_NO_SUPPORT; }
    // Only CLEAR_READ_FLAG is looked at; without it the message is marked read. The other bits
    // survive: flags of 8 become 9 when read and 8 again when cleared.
    HRESULT SetReadFlag(ULONG flags) override {
        if (relative_.empty())
            return MAPI_E_NO_SUPPORT;
        const StoredProp* current = FindProp(props_, PR_MESSAGE_FLAGS);
        int64_t value = current ? current->number : 0;
        // The mask is widened before the complement, because the complement of a 32-bit unsigned
        // mask would clear the upper half of the value.
        value = (flags & CLEAR_READ_FLAG) ? (value & ~int64_t{MSGFLAG_READ}) : (value | MSGFLAG_READ);
        // The file is written first and props_ follows only on success, so a failed write leaves
        // the object showing the old flags.
        HRESULT hr = WriteNumberProperty(filePath_, PR_MESSAGE_FLAGS, value);
        if (SUCCEEDED(hr))
            PutProp(props_, NumberProp(PR_MESSAGE_FLAGS, value));
        return hr;
    }

protected:
    const PropList& Properties() const override { return props_; }
    const PropSection& Failures() const override { return file_.Top(); }
    HRESULT OpenPropertyObject(ULONG tag, REFIID iid, IUnknown** out) override {
        return OpenValueStream(props_, file_.Top(), tag, iid, out);
    }

private:
    std::string profileDir_;
    std::string relative_;
    std::string filePath_;
    PropertyFile file_;
    PropList props_;
};

// Shared by both ways of opening a message; an empty relative path marks an embedded one.
HRESULT LoadMessage(const std::string& profileDir, const std::string& relative, const std::string& filePath,
                    IMessage** out) {
    if (!out)
        return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    PropertyFile file;
    HRESULT hr = LoadPropertyFile(filePath, file);
    if (FAILED(hr))
        return hr;
    // This failure is set up inside the file itself, so it can be checked only after the load.
    if (auto failure = file.Top().Failure("OpenEntry"))
        return *failure;
    Message* message = nullptr;
    hr = vlm::CreateObject(&message, profileDir, relative, filePath, std::move(file));
    *out = message;
    return hr;
}

} // namespace

// The relative path serves twice: joined to the profile folder to find the file, and kept as the
// source of PR_ENTRYID.
HRESULT OpenMessage(const std::string& profileDir, const std::string& relative, IMessage** out) {
    return LoadMessage(profileDir, relative, profileDir + "/" + relative, out);
}

// Here filePath is already complete and is not joined to profileDir, which is only passed on for
// messages nested further down.
HRESULT OpenEmbeddedMessage(const std::string& profileDir, const std::string& filePath, IMessage** out) {
    return LoadMessage(profileDir, std::string(), filePath, out);
}

// Text and binary values share the bytes member, which is why PR_ENTRYID is built here as well.
StoredProp TextProp(ULONG tag, std::string text) {
    StoredProp prop;
    prop.tag = tag;
    prop.bytes = std::move(text);
    return prop;
}

// Takes the widest integer; Fill in PropValues.cpp narrows it to the type in the tag.
StoredProp NumberProp(ULONG tag, int64_t number) {
    StoredProp prop;
    prop.tag = tag;
    prop.number = number;
    return prop;
}

} // namespace vlm::mapi
