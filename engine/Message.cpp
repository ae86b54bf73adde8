/*
 * Holds one mail message for scripts and the host: its field texts, the full message, the header
 * list and the body. Header fields are decoded when a getter asks for them, and a put marks its
 * field as changed and cancels the pending decode. Loading is left to the event sinks, which are
 * not asked again while the loaded flags are set. Construction and put_Message both go through
 * InitNew, which resets most of the state.
 */
#include "engine/Message.h"

#include "framework/interfaces/DataObjectAccess.h"
#include "framework/interfaces/MimeObjects.h"
#include "framework/persistence/HeldValues.h"
#include "framework/registration/ModuleRegistrator.h"
#include "platform/win32/Icon.h"

#include <utility>

namespace {
// The icon the message shows in the host's lists.
constexpr int kMessageIcon = 32515;

template <class I> void CopyHeld(const ComPtr<I>& held, I** out) {
    if (out && held)
        held.CopyTo(out);
}
} // namespace

HRESULT CKVBMessage::FinalConstruct() {
    // The message answers IKVBCacheSupport through this object (QueryInterfaceExtra), so
    // construction fails when it cannot be made.
    HRESULT hr = KVBCreateInstance(CLSID_KVBCacheSupport, IID_PPV_ARGS(cache_.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    return InitNew();
}

void CKVBMessage::FinalRelease() {
    if (cache_)
        cache_->RemoveAll();
}

HRESULT CKVBMessage::QueryInterfaceExtra(REFIID riid, void** ppv) {
    return vlm::QueryInterfaceFrom<IKVBCacheSupport>(cache_.Get(), riid, ppv);
}

HRESULT CKVBMessage::PutField(vlm::Bstr& field, BSTR text, LONG change) {
    const HRESULT hr = vlm::PutHeldText(field, text);
    // The bookkeeping follows only a copy that succeeded. Taking the field's bit out of undecoded_
    // keeps a later getter from decoding the header over the text just put.
    if (SUCCEEDED(hr)) {
        changes_ |= change | kFieldPut;
        if (undecoded_)
            undecoded_->fields &= ~change;
    }
    return hr;
}

HRESULT CKVBMessage::get_Subject(BSTR* subject) {
    // Only the bit of the field being read is passed, so reading the subject does not ask for the
    // address fields to be decoded.
    DecodeFields(SubjectChanged);
    return vlm::GetHeldText(subject_, subject);
}

HRESULT CKVBMessage::put_Subject(BSTR subject) {
    return PutField(subject_, subject, SubjectChanged);
}

HRESULT CKVBMessage::get_SenderName(BSTR* name) {
    DecodeFields(SenderNameChanged);
    return vlm::GetHeldText(senderName_, name);
}

HRESULT CKVBMessage::put_SenderName(BSTR name) {
    return PutField(senderName_, name, SenderNameChanged);
}

HRESULT CKVBMessage::get_SenderEmail(BSTR* address) {
    DecodeFields(SenderEmailChanged);
    return vlm::GetHeldText(senderEmail_, address);
}

HRESULT CKVBMessage::put_SenderEmail(BSTR address) {
    return PutField(senderEmail_, address, SenderEmailChanged);
}

HRESULT CKVBMessage::get_RecipientName(BSTR* name) {
    DecodeFields(RecipientNameChanged);
    return vlm::GetHeldText(recipientName_, name);
}

HRESULT CKVBMessage::put_RecipientName(BSTR name) {
    return PutField(recipientName_, name, RecipientNameChanged);
}

HRESULT CKVBMessage::get_RecipientEmail(BSTR* address) {
    DecodeFields(RecipientEmailChanged);
    return vlm::GetHeldText(recipientEmail_, address);
}

HRESULT CKVBMessage::put_RecipientEmail(BSTR address) {
    return PutField(recipientEmail_, address, RecipientEmailChanged);
}

HRESULT CKVBMessage::get_Size(LONG* size) {
    return vlm::GetHeldNumber(size_, size);
}

HRESULT CKVBMessage::put_Size(LONG size) {
    // Unlike the header fields, a plain held value such as this one sets no change bit when put.
    size_ = size;
    return S_OK;
}

HRESULT CKVBMessage::get_Account(BSTR* account) {
    return vlm::GetHeldText(account_, account);
}

HRESULT CKVBMessage::put_Account(BSTR account) {
    return vlm::PutHeldText(account_, account);
}

HRESULT CKVBMessage::get_Header(BSTR name, BSTR* value) {
    if (!value)
        return E_POINTER;
    *value = nullptr;
    // The result of the lookup is dropped: the call answers S_OK either way, and the value stays
    // null unless the list fills it.
    if (IKVBMessageParameters* headers = HeaderList())
        headers->get_ParamByName(name, value);
    return S_OK;
}

HRESULT CKVBMessage::put_Header(BSTR name, BSTR value) {
    if (IKVBMessageParameters* headers = HeaderList()) {
        // The fields are decoded from this same list, so pending ones are settled before it
        // changes. Otherwise a put of the Subject header would alter get_Subject or not, depending
        // on whether the subject had been read before.
        DecodeFields(kAllFields);
        headers->put_ParamByName(name, value);
    }
    changes_ |= kFieldPut;
    return S_OK;
}

HRESULT CKVBMessage::get_Message(IDispatch** message) {
    // The temporary adds a reference of its own and Detach passes it to the caller, so the member
    // keeps the one it holds.
    if (message && fullMessage_)
        *message = ComPtr<IKVBDataObject>(fullMessage_).Detach();
    return S_OK;
}

HRESULT CKVBMessage::put_Message(IDispatch* message) {
    // The store's identity of the message outlives the text it delivers for it.
    const LONG id = id_;
    vlm::Bstr uid = std::move(uid_);
    InitNew();
    id_ = id;
    uid_ = std::move(uid);
    // Without a message both loaded flags are cleared, so the next LoadMessage or LoadHeader asks
    // the sinks again. InitNew does not touch these flags.
    if (message)
        QueryInterfaceTo(message, fullMessage_);
    else
        messageLoaded_ = headerLoaded_ = false;
    // InitNew has just set the stage to -1; a message that was put, null included, starts at 0.
    runStage_ = 0;
    return S_OK;
}

HRESULT CKVBMessage::get_Body(BSTR* body) {
    if (!body)
        return E_POINTER;
    *body = nullptr;
    // No body object is a failure, whereas an empty body is S_OK with a null text, which BSTR
    // users read as empty.
    if (!body_)
        return E_FAIL;
    CKVBDataObjectAccess access;
    HRESULT hr = access.Open(body_.Get());
    if (FAILED(hr))
        return hr;
    const std::u16string text = vlm::AnsiToWide(access.View());
    if (text.empty())
        return S_OK;
    *body = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *body ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKVBMessage::put_Body(BSTR) {
    return E_NOTIMPL;
}

HRESULT CKVBMessage::get_Result(VARIANT* result) {
    if (!result)
        return E_POINTER;
    return result_.CopyTo(result);
}

HRESULT CKVBMessage::put_Result(VARIANT result) {
    // VariantCopy clears the old result and takes a copy of its own, so the caller still owns the
    // variant it passed.
    return VariantCopy(result_.Get(), &result);
}

HRESULT CKVBMessage::get_id(LONG* id) {
    return vlm::GetHeldNumber(id_, id);
}

HRESULT CKVBMessage::put_id(LONG id) {
    id_ = id;
    return S_OK;
}

HRESULT CKVBMessage::get_UID(BSTR* uid) {
    return vlm::GetHeldText(uid_, uid);
}

HRESULT CKVBMessage::put_UID(BSTR uid) {
    return vlm::PutHeldText(uid_, uid);
}

HRESULT CKVBMessage::get_RunStage(LONG* stage) {
    return vlm::GetHeldNumber(runStage_, stage);
}

HRESULT CKVBMessage::put_RunStage(LONG stage) {
    runStage_ = stage;
    return S_OK;
}

HRESULT CKVBMessage::InitNew() {
    fullMessage_ = nullptr;
    parsedMessage_.Clear();
    parsedBody_.Clear();
    headers_ = nullptr;
    headerText_ = nullptr;
    putHeaderBlock_ = nullptr;
    htmlPart_ = nullptr;
    htmlBody_ = nullptr;
    textPart_ = nullptr;
    textBody_ = nullptr;
    changes_ = 0;
    result_ = vlm::Variant(int32_t{0});
    // Subject alone stays as it was.
    if (undecoded_)
        undecoded_->fields &= ~kAddressFields;
    // The pending decodes of the address fields were cancelled just above, since a later getter
    // would otherwise fill the emptied texts again. Each text becomes empty and not null, so a
    // null pointer here can only mean that the allocation failed.
    for (vlm::Bstr* field : {&recipientName_, &recipientEmail_, &senderName_, &senderEmail_, &uid_}) {
        *field = vlm::Bstr(u"");
        if (!field->Get())
            return E_OUTOFMEMORY;
    }
    size_ = 0;
    id_ = -1;
    runStage_ = -1;
    return S_OK;
}

HRESULT CKVBMessage::get_InternalFlags(LONG* flags) {
    return vlm::GetHeldNumber(internalFlags_, flags);
}

HRESULT CKVBMessage::put_InternalFlags(LONG flags) {
    internalFlags_ = flags;
    return S_OK;
}

HRESULT CKVBMessage::get_Session(IKVBSession** session) {
    CopyHeld(session_, session);
    return S_OK;
}

HRESULT CKVBMessage::put_Session(IKVBSession* session) {
    session_ = session;
    return S_OK;
}

HRESULT CKVBMessage::put_AllHeadersObject(IKVBDataObject* headers) {
    // Reading the block refills the header list the fields are decoded from.
    DecodeFields(kAllFields);
    headerText_ = headers;
    putHeaderBlock_ = headers;
    // The part is made on first need and then kept. When it cannot be made, the block is still
    // held and the call still succeeds.
    if (!messagePart_)
        messagePart_ = vlm::NewMimeObject<IKVBMessagePart>(CLSID_KVBMessagePart);
    if (messagePart_) {
        if (headers)
            messagePart_->ParseObject(headers);
        // A list already held is kept, because parsing refills it; after InitNew there is none and
        // it is fetched anew.
        if (!headers_)
            messagePart_->get_Headers(headers_.ReleaseAndGetAddressOf());
    }
    changes_ |= MessageStale;
    // LoadHeader has nothing left to ask the sinks for. messageLoaded_ stays as it was, so a
    // message not loaded yet can still be loaded in full.
    headerLoaded_ = true;
    return S_OK;
}

HRESULT CKVBMessage::put_FullMessageObject(IKVBDataObject* message) {
    // Null resets the whole message, id and UID included. Any other object takes the place of the
    // full message without InitNew, so the id, UID and run stage are not reset here.
    if (!message)
        return InitNew();
    fullMessage_ = message;
    parsedMessage_.Clear();
    Parse();
    return S_OK;
}

HRESULT CKVBMessage::get_BodyObject(IKVBDataObject** body) {
    // The caller shares the held object itself, not a copy, and the flag records that it is out.
    // Without a body there is nothing to record.
    if (body_)
        bodyHandedOut_ = true;
    if (body)
        *body = ComPtr<IKVBDataObject>(body_).Detach();
    return S_OK;
}

HRESULT CKVBMessage::put_BodyObject(IKVBDataObject* body) {
    body_ = body;
    changes_ |= BodyReplaced | MessageStale;
    // The text and HTML bodies held so far belong to the body that was replaced, so they go with
    // it.
    textBody_ = nullptr;
    htmlBody_ = nullptr;
    // The message part is the text part of a single-part message: it must decode the new body.
    if (messagePart_) {
        messagePart_->put_Body(body);
        // A binary body left in the part would still be that of the old body.
        messagePart_->put_BinaryBody(nullptr);
    }
    return S_OK;
}

HRESULT CKVBMessage::put_TextBodyObject(IKVBDataObject* body) {
    textBody_ = body;
    changes_ |= TextBodyReplaced;
    return E_NOTIMPL;
}

HRESULT CKVBMessage::put_HTMLBodyObject(IKVBDataObject* body) {
    htmlBody_ = body;
    changes_ |= HTMLBodyReplaced;
    return E_NOTIMPL;
}

HRESULT CKVBMessage::LoadMessage() {
    if (messageLoaded_)
        return S_OK;
    // The first sink that fails ends the load and leaves the flags clear, so the next call starts
    // again with the first sink. With no sink at all the message counts as loaded.
    for (const ComPtr<IKVBMessageLoaderEvents>& sink : Sinks<IKVBMessageLoaderEvents>()) {
        const HRESULT hr = sink->LoadMessage(this);
        if (FAILED(hr))
            return hr;
    }
    // A loaded message brings its header along, so LoadHeader then returns at once.
    messageLoaded_ = headerLoaded_ = true;
    return S_OK;
}

HRESULT CKVBMessage::LoadHeader() {
    if (headerLoaded_)
        return S_OK;
    for (const ComPtr<IKVBMessageLoaderEvents>& sink : Sinks<IKVBMessageLoaderEvents>()) {
        const HRESULT hr = sink->LoadHeader(this);
        if (FAILED(hr))
            return hr;
    }
    // Only the header flag is set: a later LoadMessage still goes to the sinks.
    headerLoaded_ = true;
    return S_OK;
}

HRESULT CKVBMessage::DoVerb(LONG verb, VARIANT param1, VARIANT param2, LONG* retval) {
    // A verb no sink acts on has not been done.
    if (retval)
        *retval = 0;
    // All sinks share the one retval, so where several write it the last one counts. What the
    // sinks themselves return is ignored.
    Fire<IKVBMessageLoaderEvents>(
        [&](IKVBMessageLoaderEvents* sink) { sink->DoVerb(verb, this, param1, param2, retval); });
    return S_OK;
}

HRESULT CKVBMessage::OnData(LONG count, VARIANT names, VARIANT values, LONG* retval) {
    // The sinks get the rule last given to put_ProcessedRule, which is null when none was set.
    Fire<IVLMEvents>([&](IVLMEvents* sink) {
        sink->OnData(processedRule_.Get(), static_cast<IKVBMessage*>(this), count, names, values, retval);
    });
    if (retval)
        *retval = 1;
    return S_OK;
}

HRESULT CKVBMessage::get_ProcessedRule(IKVBRule** rule) {
    CopyHeld(processedRule_, rule);
    return S_OK;
}

HRESULT CKVBMessage::put_ProcessedRule(IKVBRule* rule) {
    processedRule_ = rule;
    return S_OK;
}

HRESULT CKVBMessage::Configure(IUnknown*, LONG*) {
    return E_NOTIMPL;
}

HRESULT CKVBMessage::GenerateScript(IKVBScriptEngine* engine, LONG) {
    if (!engine)
        return E_POINTER;
    // The result of GetTypeInfo is not tested: if it leaves info null, the item is still put,
    // without type information.
    ComPtr<ITypeInfo> info;
    GetTypeInfo(0, 0, info.ReleaseAndGetAddressOf());
    return engine->PutItemInfo(vlm::Bstr(u"message").Get(), 6, static_cast<IKVBMessage*>(this), info.Get());
}

HRESULT CKVBMessage::Close() {
    return E_NOTIMPL;
}

HRESULT CKVBMessage::GetIcon(HICON* icon) {
    // Without a place to return the handle no icon is loaded, so none is left without an owner.
    if (icon)
        *icon = vlm::LoadIconResource(&vlm::ThisModule(), kMessageIcon, 16, 16);
    return S_OK;
}

HRESULT CKVBMessage::GetCommandId(LONG*) {
    return E_NOTIMPL;
}

HRESULT CKVBMessage::GetHelpPath(BSTR*) {
    return E_NOTIMPL;
}
