// CKVBIteratorImpl: the iterator layer, with variable support. An iterator's own persisted properties
// are Name (its result variable), Number (its number variable, may be empty), both empty at first, and
// Source, SourceName and StringEnd (SourceProperties.h); its map is Component [1], Name [2], Number [3],
// Source [4], SourceName [5], StringEnd [6]. Message [11] keeps the running message with a reference.
// GetVariableCount lists Name and then Number, each when not empty.
//
// Running: Start (over a text, kept as an ANSI copy) and Start2 (over a data object's window) keep the
// result and number variables, set the position to 0 and the item number to 1 and search; Next searches
// on from the position. The class's search is
//     bool Find(const char* begin, const char* end);
// over [begin, end) of the text or window from the position on. On success it puts the item
// (PutItem) and the item's number (PutNumber, the number current when the call began), then adds 1
// to the item number (NextItemNumber) and adds the bytes it used to the position (Advance). Every
// search that finds nothing (a failed Find, a Start2 over something that is no data object, a position
// beyond a shrunk window) empties the result variable, so the script's loop ends.
//
// AddVariable keeps the text value of a variable under its name for placeholders, taken when it runs
// (before Start in the script); a later change of the variable does not reach the loop. GenerateScript
// forgets the run and those values, declares each placeholder name of String and StringEnd with
// K.AddVariable("name",name); (PlaceholderDeclarations.h), declares Name and Number, writes the loop
// (IteratorScript.h) and registers the iterator as its script item; it answers S_OK.
//
// Trace lines go through the debugger's WriteLog2 with the iterator as their source. The class
// supplies Find and SetupDescriptor.
//
// CKVBIteratorDatasourceImpl adds IKVBDatasourceSupport.
#pragma once

#include "framework/host/DebugOutput.h"
#include "framework/interfaces/DataObjectAccess.h"
#include "framework/layers/ComponentBase.h"
#include "framework/layers/DatasourceSupport.h"
#include "framework/layers/DescriptorText.h"
#include "framework/layers/IteratorScript.h"
#include "framework/layers/SourceProperties.h"
#include "framework/text/BstrText.h"
#include "framework/variables/PlaceholderDeclarations.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/ComError.h"
#include "platform/com/VariantHolder.h"

#include <string>
#include <string_view>

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration,
          class... Extra>
class CKVBIteratorImpl
    : public KVBSourceWithStringEndProperties<CKVBComponentBase<
          T, IKVBIterator, classId, iconId, commandId, registration, IKVBVariableSupportImpl<T>, Extra...>> {
public:
    static const vlm::PropertyMapEntry* GetPropertyMap() {
        static constexpr vlm::PropertyMapEntry map[] = {
            vlm::PropEntryEx(u"Component", 1, CLSID_NULL, IKVBIterator::iid),
            vlm::PropEntryEx(u"Name", 2, CLSID_NULL, IKVBIterator::iid),
            vlm::PropEntryEx(u"Number", 3, CLSID_NULL, IKVBIterator::iid),
            vlm::PropEntryEx(u"Source", 4, CLSID_NULL, IKVBIterator::iid),
            vlm::PropEntryEx(u"SourceName", 5, CLSID_NULL, IKVBIterator::iid),
            vlm::PropEntryEx(u"StringEnd", 6, CLSID_NULL, IKVBIterator::iid),
            vlm::PropMapEnd(),
        };
        return map;
    }

    HRESULT get_Name(BSTR* name) override { return vlm::GetHeldText(name_, name); }
    HRESULT put_Name(BSTR name) override { return vlm::PutHeldText(name_, name); }
    HRESULT get_Number(BSTR* name) override { return vlm::GetHeldText(number_, name); }
    HRESULT put_Number(BSTR name) override { return vlm::PutHeldText(number_, name); }
    HRESULT get_Message(IKVBMessage** message) override {
        if (message)
            message_.CopyTo(message);
        return S_OK;
    }
    HRESULT put_Message(IKVBMessage* message) override {
        message_ = message;
        return S_OK;
    }

    HRESULT Start(BSTR text, IDispatch* variable, IDispatch* number, LONG* result) override {
        return Searched(result, [&] {
            Begin(variable, number);
            text_ = KVBAnsiText(text);
            return Search(text_);
        });
    }

    HRESULT Start2(IDispatch* data, IDispatch* variable, IDispatch* number, LONG* result) override {
        return Searched(result, [&] {
            Begin(variable, number);
            if (!data || FAILED(QueryInterfaceTo(data, data_)) || !data_) {
                EmptyResult();
                return false;
            }
            return SearchData();
        });
    }

    HRESULT Next(LONG* result) override {
        return Searched(result, [&] { return data_ ? SearchData() : Search(text_); });
    }

    // *result 1 when a text value was kept under the name.
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override {
        if (result)
            *result = 0;
        ComPtr<IDispatchEx> object;
        if (!name || !variable || FAILED(QueryInterfaceTo(variable, object)) || !object)
            return S_OK;
        DISPID id = DISPID_UNKNOWN;
        if (FAILED(object->GetDispID(vlm::Bstr(u"value").Get(), 0, &id)) || id <= 0)
            return S_OK;
        vlm::Variant value;
        if (FAILED(GetDispatchValueEx(object.Get(), id, value.Get())) || value.Type() != VT_BSTR)
            return S_OK;
        return vlm::InterfaceCall(kErrorSource, [&] {
            placeholders_[KVBAnsiText(name)] = KVBAnsiText(value.Get()->bstrVal);
            if (result)
                *result = 1;
            return S_OK;
        });
    }

    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) override {
        return vlm::InterfaceCall(kErrorSource, [&] { return WriteLoopScript(engine); });
    }

    HRESULT GetVariableCount(LONG* count) override {
        this->variableNames_.clear();
        for (const vlm::Bstr* name : {&name_, &number_})
            if (!name->Empty())
                this->variableNames_.push_back(vlm::WideToAnsi(name->View()));
        if (count)
            *count = static_cast<LONG>(this->variableNames_.size());
        return S_OK;
    }

    // Name, Number, Source, SourceName and StringEnd through the source's IKVBIterator, then its
    // descriptor; answers the read of its Component (E_POINTER, or the query's failure, before
    // anything is copied).
    HRESULT CopyFrom(IUnknown* source) override {
        ComPtr<IKVBIterator> from;
        const HRESULT hr = this->SourceOf(source, from);
        if (FAILED(hr))
            return hr;
        vlm::Bstr text;
        if (SUCCEEDED(from->get_Name(text.ReleaseAndGetAddressOf())))
            put_Name(text.Get());
        if (SUCCEEDED(from->get_Number(text.ReleaseAndGetAddressOf())))
            put_Number(text.Get());
        this->CopySourceFrom(from.Get());
        return this->CopyDescriptorFrom(from.Get());
    }

protected:
    // Back to idle, as GenerateScript leaves an iterator: no kept variables, data object, text or
    // placeholder values, position and item number 0.
    void ForgetRun() {
        Begin(nullptr, nullptr);
        itemNumber_ = 0;
        placeholders_.clear();
    }
    // The number of the item the next search finds; 0 before the first Start.
    LONG ItemNumber() const { return itemNumber_; }
    void NextItemNumber() { ++itemNumber_; }
    // Moves the position on by the bytes a search used.
    void Advance(std::size_t bytes) { position_ += bytes; }
    const KVBVariableMap& Placeholders() const { return placeholders_; }
    // Where the bytes that Find may read end: past its end bound up to the end of the data object's
    // array during a Start2 or Next over a window, else the end bound itself.
    const char* ReadLimit(const char* end) const { return limit_ ? limit_ : end; }
    bool HasNumberVariable() const { return numberVariable_ != nullptr; }

    // The item, as text from the ANSI code page, into the result variable's value.
    void PutItem(std::string_view item) { PutText(result_.Get(), item); }
    // The number as decimal text into the number variable's value, when one is kept.
    void PutNumber(std::string_view number) { PutText(numberVariable_.Get(), number); }

    // One trace line, caption and ": " and value, to the attached debugger with the iterator as source.
    void Trace(const char* caption, std::string_view value) {
        IKVBDebugger* debugger = this->Debugger();
        if (!debugger)
            return;
        const vlm::Bstr line(vlm::AnsiToWide(std::string(caption) + ": " + std::string(value)));
        debugger->WriteLog2(this->MainDispatch(), line.Get(), kKVBLogPlain, nullptr);
    }
    // A multi-line text under its caption (KVBWriteDebugLogLines2).
    void TraceLines(const char* caption, const std::string& text) {
        KVBWriteDebugLogLines2(this->Debugger(), this->MainDispatch(), caption, text.c_str(), nullptr);
    }

    vlm::Bstr name_{u""};
    vlm::Bstr number_{u""};
    ComPtr<IKVBMessage> message_;

private:
    static constexpr vlm::ErrorSource kErrorSource{u"Iterator", IKVBIterator::iid};

    // *result 0, then 1 when search finds an item. S_OK; what the search threw as InterfaceCall
    // answers it (E_OUTOFMEMORY), with *result 0.
    template <class Fn> HRESULT Searched(LONG* result, Fn&& search) {
        if (result)
            *result = 0;
        return vlm::InterfaceCall(kErrorSource, [&] {
            if (search() && result)
                *result = 1;
            return S_OK;
        });
    }

    // GenerateScript's work; the engine's answers are not looked at.
    HRESULT WriteLoopScript(IKVBScriptEngine* engine) {
        ForgetRun();
        IKVBComponent* descriptor = this->Descriptor();
        if (!engine || !descriptor)
            return S_OK;
        const std::string scriptName = KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName);
        KVBCollectVariablesToMap(KVBDescriptorText(descriptor, &IKVBComponent::get_String).c_str(),
                                 placeholders_);
        KVBCollectVariablesToMap(KVBAnsiText(this->stringEnd_.Get()).c_str(), placeholders_);
        KVBDeclareMapVariables(engine, scriptName.c_str(), placeholders_);
        const KVBIteratorScript script =
            KVBMakeIteratorScript(scriptName, KVBAnsiText(name_.Get()), KVBAnsiText(number_.Get()),
                                  this->source_, KVBAnsiText(this->sourceName_.Get()));
        for (const std::string& declaration : script.variables)
            engine->put_Variable(KVBBstrText(declaration).Get());
        if (!script.sourceVariable.empty()) {
            const vlm::Bstr variable(vlm::AnsiToWide(script.sourceVariable));
            engine->put_Variable2(KVBBstrText(scriptName).Get(), variable.Get(), variable.Get(), nullptr);
        }
        engine->put_Code(KVBBstrText(script.code).Get());
        this->RegisterScriptItem(engine);
        return S_OK;
    }

    void Begin(IDispatch* variable, IDispatch* number) {
        result_ = variable;
        numberVariable_ = number;
        data_.Reset();
        text_.clear();
        position_ = 0;
        itemNumber_ = 1;
    }

    static void PutText(IDispatch* variable, std::string_view text) {
        if (!variable)
            return;
        const std::u16string wide = vlm::AnsiToWide(text);
        vlm::Variant value{std::u16string_view(wide)};
        PutVariableValueEx(variable, value.Get());
    }

    void EmptyResult() {
        if (!result_)
            return;
        VARIANT empty;
        VariantInit(&empty);
        PutVariableValueEx(result_.Get(), &empty);
    }

    // Find over the bytes from the position on; a position beyond them finds nothing.
    bool Search(std::string_view bytes) {
        const bool found = position_ <= bytes.size() &&
                           static_cast<T*>(this)->Find(bytes.data() + position_, bytes.data() + bytes.size());
        if (!found)
            EmptyResult();
        return found;
    }

    bool SearchData() {
        CKVBDataObjectAccess access;
        if (FAILED(access.Open(data_.Get()))) {
            EmptyResult();
            return false;
        }
        // The limit lives only as long as the access, whatever the search throws.
        struct LimitScope {
            const char*& limit;
            ~LimitScope() { limit = nullptr; }
        } scope{limit_};
        limit_ = reinterpret_cast<const char*>(access.Limit());
        return Search(access.View());
    }

    ComPtr<IDispatch> result_;
    ComPtr<IDispatch> numberVariable_;
    ComPtr<IKVBDataObject> data_;
    std::string text_;
    std::size_t position_ = 0;
    const char* limit_ = nullptr;
    LONG itemNumber_ = 0;
    KVBVariableMap placeholders_;
};

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBIteratorDatasourceImpl
    : public CKVBIteratorImpl<T, classId, iconId, commandId, registration, IKVBDatasourceSupportImpl<T>> {};
