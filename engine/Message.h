// CKVBMessage (coclass KVBMessage): the message the rules run over, the script item "message".
//
// The raw message is a data object (FullMessageObject). Parse reads it through the MIME library's
// objects, made by class id (KVBMessagePart, KVBMessageMailbox(es), KVBHeaderCharset,
// KVBMessageParts, KVBMessageContentType, KVBMessageContentDisposition), into the header list, the
// body (a window on the message's own array) and the fields Subject, SenderName, SenderEmail,
// RecipientName and RecipientEmail. Failures of those objects are not reported: what they would
// fill stays empty. Every Parse first writes the message whole into the file named by the string
// "MessageFile" of the product key (under the settings lock; a failing write is ignored) and reads
// "DefaultCodePage" under its "Options" key as the code page handed to the MIME objects, both as
// vlm::CurrentMessageParseSettings has them (framework/registration/Settings.h). A Parse that could
// read nothing new (the code page the same, nothing put, and the full message and the body holding
// the arrays and windows the last one read and made: DataObjectMark.h) keeps what the last one read,
// lets the decoded bodies go and only writes the file.
// The fields are decoded when first read or needed (a put, the header text, a change to the header
// list), from the list and code page their parse had.
//
// Changes are recorded as bits and applied lazily. A field put marks its header for rebuilding and
// the header text and the full message as stale; Header put marks the header text and the full
// message; BodyObject put and AllHeadersObject put the full message. Reading AllHeadersObject
// rebuilds the From and To headers from the fields (the first mailbox takes the field's name and
// address; any further mailboxes stay) and re-encodes the Subject header (after a Subject put: what
// the header holds, so a component writes Subject and Header("Subject") together). The header text
// is the message's header block as read (a leading "From " line included), or the block put since,
// with only the fields whose value then differs from that block's written again where they stand
// (HeaderBlockEdit.h). Reading FullMessageObject joins the header text, an empty line and the body
// into a new full message and parses that.
// Mailboxes are read with the header list (whose Content-Type charset applies to undeclared header
// text) but written without it, so rewriting an address never relabels the body's charset.
//
// TextBodyObject is the first text/plain part, depth first, that is not an attachment (judged by
// the Content-Disposition type alone), else the message itself when it is text/plain or has no
// Content-Type; HTMLBodyObject the first such text/html part, never the message itself. Multiparts
// nested deeper than the MIME library expands are not searched. Both are decoded (transfer
// encoding, charset) and cached until the next Parse or BodyObject put, which also gives the
// message part the new body to decode; none found is an empty data object. A put of either is kept
// and read back but answers E_NOTIMPL.
//
// Loading: Message put resets the message as InitNew does, except that it keeps the store's
// identity of the message (id and UID, besides Account and Session, which InitNew keeps), then
// takes the data object (null re-arms LoadHeader and LoadMessage) and sets RunStage 0. LoadHeader
// and LoadMessage ask the sinks advised for IKVBMessageLoaderEvents once, until one fails; DoVerb
// sets *retval 0 and passes the verb to every sink, which may set it. OnData raises IVLMEvents'
// OnData with ProcessedRule on every listener and answers *retval 1.
//
// Also answered: IKVBUserInterface (GenerateScript registers the item "message", flags 6; the rest
// E_NOTIMPL but GetIcon), IConnectionPointContainer, and IKVBCacheSupport, the interface of an inner
// cache made through the module registrator (the creation fails without it) and emptied with the
// message (an executer item's message already when its run ends, ScriptExecuterItem.h). Apartment threaded,
// no lock of its own.
#pragma once

#include "engine/DataObjectMark.h"
#include "engine/DecodedFieldsCache.h"
#include "framework/holders/CacheSupportInterface.h"
#include "framework/interfaces/MessageInterface.h"
#include "framework/layers/UserInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/atl/ConnectionPoints.h"
#include "platform/com/DispatchImpl.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"
#include "vortane/MailboxesInterface.h"
#include "vortane/MessagePartInterface.h"

#include <memory>
#include <optional>
#include <string>

class CKVBMessage final
    : public vlm::ComClass<CKVBMessage, vlm::DispatchImpl<IKVBMessage>, IKVBUserInterface,
                           vlm::ConnectionPointContainerImpl<IKVBMessageLoaderEvents, IVLMEvents>> {
public:
    HRESULT FinalConstruct();
    void FinalRelease();
    // IKVBCacheSupport from the inner cache.
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv);

    HRESULT get_Subject(BSTR* subject) override;
    HRESULT put_Subject(BSTR subject) override;
    HRESULT get_SenderName(BSTR* name) override;
    HRESULT put_SenderName(BSTR name) override;
    HRESULT get_SenderEmail(BSTR* address) override;
    HRESULT put_SenderEmail(BSTR address) override;
    HRESULT get_RecipientName(BSTR* name) override;
    HRESULT put_RecipientName(BSTR name) override;
    HRESULT get_RecipientEmail(BSTR* address) override;
    HRESULT put_RecipientEmail(BSTR address) override;
    HRESULT get_Size(LONG* size) override;
    HRESULT put_Size(LONG size) override;
    HRESULT get_Account(BSTR* account) override;
    HRESULT put_Account(BSTR account) override;
    // Before the first Parse both parse on demand; without any message put starts an empty list.
    HRESULT get_Header(BSTR name, BSTR* value) override;
    HRESULT put_Header(BSTR name, BSTR value) override;
    HRESULT get_Message(IDispatch** message) override;
    HRESULT put_Message(IDispatch* message) override;
    HRESULT get_Body(BSTR* body) override;
    HRESULT put_Body(BSTR body) override;
    HRESULT get_Result(VARIANT* result) override;
    HRESULT put_Result(VARIANT result) override;
    HRESULT get_id(LONG* id) override;
    HRESULT put_id(LONG id) override;
    HRESULT get_UID(BSTR* uid) override;
    HRESULT put_UID(BSTR uid) override;
    HRESULT get_RunStage(LONG* stage) override;
    HRESULT put_RunStage(LONG stage) override;
    HRESULT InitNew() override;
    HRESULT get_InternalFlags(LONG* flags) override;
    HRESULT put_InternalFlags(LONG flags) override;
    HRESULT get_Session(IKVBSession** session) override;
    HRESULT put_Session(IKVBSession* session) override;
    HRESULT Parse() override;
    HRESULT get_AllHeadersObject(IKVBDataObject** headers) override;
    HRESULT put_AllHeadersObject(IKVBDataObject* headers) override;
    HRESULT get_FullMessageObject(IKVBDataObject** message) override;
    HRESULT put_FullMessageObject(IKVBDataObject* message) override;
    HRESULT get_BodyObject(IKVBDataObject** body) override;
    HRESULT put_BodyObject(IKVBDataObject* body) override;
    HRESULT get_TextBodyObject(IKVBDataObject** body) override;
    HRESULT put_TextBodyObject(IKVBDataObject* body) override;
    HRESULT get_HTMLBodyObject(IKVBDataObject** body) override;
    HRESULT put_HTMLBodyObject(IKVBDataObject* body) override;
    HRESULT LoadMessage() override;
    HRESULT LoadHeader() override;
    HRESULT DoVerb(LONG verb, VARIANT param1, VARIANT param2, LONG* retval) override;
    HRESULT OnData(LONG count, VARIANT names, VARIANT values, LONG* retval) override;
    HRESULT get_ProcessedRule(IKVBRule** rule) override;
    HRESULT put_ProcessedRule(IKVBRule* rule) override;

    HRESULT Configure(IUnknown* context, LONG* flags) override;
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT Close() override;
    HRESULT GetIcon(HICON* icon) override;
    HRESULT GetCommandId(LONG* id) override;
    HRESULT GetHelpPath(BSTR* path) override;

private:
    // What must be rebuilt before the header text or the full message is read.
    enum Change : LONG {
        SubjectChanged = 0x1,
        SenderNameChanged = 0x2,
        SenderEmailChanged = 0x4,
        RecipientNameChanged = 0x8,
        RecipientEmailChanged = 0x10,
        BodyReplaced = 0x20,
        TextBodyReplaced = 0x40,
        HTMLBodyReplaced = 0x80,
        MessageStale = 0x100,
        HeaderTextStale = 0x200,
    };
    static constexpr LONG kFieldPut = MessageStale | HeaderTextStale;
    static constexpr LONG kAddressFields =
        SenderNameChanged | SenderEmailChanged | RecipientNameChanged | RecipientEmailChanged;
    static constexpr LONG kAllFields = kAddressFields | SubjectChanged;

    // What a parse decodes the fields from, kept until they are first wanted: most rule sets read
    // few of them, and some none. The list is the message part's, which parsing fills anew. The
    // sender's name and address, the recipient's and the Subject are decoded apart: an address is
    // read without decoding the display name beside it.
    struct UndecodedFields {
        ComPtr<IKVBMessageParameters> headers;
        LONG codePage = 0;
        bool wholeWindow = false;
        // The bytes the list was read from, which the decoded fields are kept by; none when too long.
        std::optional<std::string> keptBytes;
        // Their hash, once the cache took it.
        std::optional<std::size_t> keptHash;
        // The fields (as their Change bits) still to be taken from the decoding: not put since.
        LONG fields = 0;
        // The parts decoded or found kept so far (none at the parse), and whether the kept ones were
        // looked up.
        vlm::DecodedFields decoded;
        bool keptLookedUp = false;
        // Reads the sender's and the recipient's mailbox alike; holds the field named parsed (null:
        // none), whose display name may be still to decode.
        ComPtr<IKVBMessageMailboxes> mailboxes;
        const char16_t* mailboxesField = nullptr;
    };

    HRESULT PutField(vlm::Bstr& field, BSTR text, LONG change);
    // The header list, parsing or starting an empty one when there is none yet.
    IKVBMessageParameters* HeaderList();
    void DumpToMessageFile(const std::string& path);
    // Whether parsing again would read what the last parse read (codePage is the one it would use)
    // into what is there now: nothing put since, and the full message and the body showing the
    // arrays and windows the parse read and made.
    bool ParsedAlready(LONG codePage);
    // The body object that went out since the last parse stays its holder's, who may yet move its
    // window: the message goes on through a new object over the same array and window, as a parse
    // again would. False when none can be made.
    bool RenewHandedOutBody();
    // Notes what the address and Subject fields are to be decoded from: the header list just parsed.
    void ReadFields();
    // Decodes the wanted fields (as their Change bits) the last parse left undecoded, before they are
    // read or used; all of them before the header list they come from changes.
    void DecodeFields(LONG wanted);
    // The rebuilt header text: the address and subject headers rewritten as the changes ask.
    HRESULT BuildHeaderText();
    // The header block as read, with the fields whose value changed since written again in place.
    std::string HeaderTextAsChanged();
    // The header block of the bytes the list was read from, when neither has changed since.
    std::optional<std::string> HeaderBlockIfUnchanged();
    void RewriteAddressHeader(const char16_t* name, const vlm::Bstr& fullName, const vlm::Bstr& address);
    void ReencodeSubjectHeader();
    // The cached body of the wanted subtype ("plain" 16, "html" 11), searched for when there is none.
    HRESULT BodyOfSubtype(LONG subtype, ComPtr<IKVBMessagePart>& part, ComPtr<IKVBDataObject>& body,
                          bool messageFallback, IKVBDataObject** out);
    // The message itself is the text part when it is text/plain or declares no type at all.
    bool MessageIsPlainText();

    vlm::Bstr account_;
    vlm::Bstr recipientName_;
    vlm::Bstr recipientEmail_;
    vlm::Bstr subject_;
    vlm::Bstr senderName_;
    vlm::Bstr senderEmail_;
    vlm::Bstr uid_;
    LONG size_ = 0;
    LONG id_ = 0;
    LONG runStage_ = 0;
    LONG internalFlags_ = 0;
    ComPtr<IKVBSession> session_;
    ComPtr<IKVBRule> processedRule_;
    vlm::Variant result_;
    ComPtr<IKVBDataObject> fullMessage_;
    ComPtr<IKVBDataObject> headerText_;
    // The header block put last, which field changes edit; null: the full message's.
    ComPtr<IKVBDataObject> putHeaderBlock_;
    ComPtr<IKVBMessageParameters> headers_;
    ComPtr<IKVBMessagePart> messagePart_;
    ComPtr<IKVBMessagePart> textPart_;
    ComPtr<IKVBMessagePart> htmlPart_;
    ComPtr<IKVBDataObject> textBody_;
    ComPtr<IKVBDataObject> htmlBody_;
    ComPtr<IKVBDataObject> body_;
    ComPtr<IKVBCacheSupport> cache_;
    bool messageLoaded_ = false;
    bool headerLoaded_ = false;
    LONG codePage_ = static_cast<LONG>(GetACP());
    LONG changes_ = 0;
    // The full message as the last parse read it (empty when replaced since), the body as it made
    // it, and the code page it used.
    vlm::DataObjectMark parsedMessage_;
    vlm::DataObjectMark parsedBody_;
    LONG parsedCodePage_ = 0;
    std::optional<UndecodedFields> undecoded_;
    bool bodyHandedOut_ = false;
    // Whether the header list is all the last parse read from parsedMessage_.
    bool headersReadWhole_ = false;
};
