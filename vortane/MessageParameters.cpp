#include "vortane/MessageParameters.h"

#include "framework/text/TextBuffer.h"
#include "vortane/AnsiBstr.h"
#include "vortane/HeaderBlock.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr vlm::ErrorSource kMessageParametersSource(u"Vortane.KVBMessageParameters",
                                                    IKVBMessageParameters::iid);
// Answered only by this library's lists, with the object itself: how sibling classes reach the pairs
// behind an interface pointer.
constexpr IID kImplementationIid = MakeGuid("A75186DD-9CA6-4B40-9D01-0CFA1C885ABD");
// A message's header block holds ten or twenty fields: a list's first room for this many spares it
// moving its first pairs at every doubling, and costs a field's parameters a few hundred bytes.
constexpr std::size_t kFirstRoom = 8;

// Makes a pair's value right where emplace_back constructs the pair: a value is never moved there.
struct ValueInPlace {
    std::string_view text;
    vlm::HeaderBacking& backing;

    operator vlm::HeaderValue() const { return vlm::HeaderValue(text, std::move(backing)); }
};

// A name in lower case, folded into the object itself when it is as short as nearly every name.
class FoldedName {
public:
    explicit FoldedName(std::string_view name) {
        char* folded = shortText_;
        if (name.size() > kShortName) {
            longText_.resize(name.size());
            folded = longText_.data();
        }
        std::size_t i = 0;
        for (; name.size() - i >= sizeof(std::uint64_t); i += sizeof(std::uint64_t))
            FoldWord(name.data() + i, folded + i);
        for (; i < name.size(); ++i)
            folded[i] = vlm::AsciiToLower(name[i]);
        text_ = std::string_view(folded, name.size());
    }
    FoldedName(const FoldedName&) = delete;
    FoldedName& operator=(const FoldedName&) = delete;

    std::string_view Text() const { return text_; }

private:
    // vlm::AsciiToLower on eight bytes at once.
    static void FoldWord(const char* from, char* to) {
        constexpr std::uint64_t kEachByte = 0x0101010101010101;
        std::uint64_t word;
        std::memcpy(&word, from, sizeof word);
        // Sums of a byte's low seven bits stay within the byte: its top bit tells the comparison.
        const std::uint64_t low = word & (0x7F * kEachByte);
        const std::uint64_t fromA = low + (0x80 - 'A') * kEachByte;
        const std::uint64_t pastZ = low + (0x80 - 'Z' - 1) * kEachByte;
        const std::uint64_t upper = fromA & ~pastZ & ~word & (0x80 * kEachByte);
        word |= upper >> 2;
        std::memcpy(to, &word, sizeof word);
    }

    // Field and parameter names are a few to a few dozen bytes ("Content-Transfer-Encoding" has 25);
    // a longer one, which only unusual mail carries, is folded on the heap.
    static constexpr std::size_t kShortName = 64;

    char shortText_[kShortName];
    std::string longText_;
    std::string_view text_;
};

} // namespace

CKVBMessageParameters* CKVBMessageParameters::Implementation(IUnknown* object) {
    void* found = nullptr;
    if (!object || FAILED(object->QueryInterface(kImplementationIid, &found)))
        return nullptr;
    auto* list = static_cast<CKVBMessageParameters*>(found);
    list->Release();
    return list;
}

HRESULT CKVBMessageParameters::QueryInterfaceExtra(REFIID riid, void** ppv) {
    if (riid != kImplementationIid)
        return E_NOINTERFACE;
    AddRef();
    *ppv = this;
    return S_OK;
}

CKVBMessageParameters::Pair* CKVBMessageParameters::Find(std::string_view name) {
    const std::optional<std::size_t> position = index_.Find(FoldedName(name).Text());
    // A position past the list cannot occur while the index follows the list; it reads as absent.
    return position && *position < pairs_.size() ? &pairs_[*position] : nullptr;
}

CKVBMessageParameters::Pair* CKVBMessageParameters::FindOrIndex(std::string_view folded) {
    std::size_t position = pairs_.size();
    if (index_.Add(folded, &position))
        return nullptr;
    if (position < pairs_.size())
        return &pairs_[position];
    // A position past the list reads as absent (see Find): the new pair takes the name.
    index_.Set(folded, pairs_.size());
    return nullptr;
}

const vlm::HeaderValue* CKVBMessageParameters::KVBFindParamValue(std::string_view name) const {
    const Pair* pair = const_cast<CKVBMessageParameters*>(this)->Find(name);
    return pair ? &pair->value : nullptr;
}

void CKVBMessageParameters::KVBSetParamByName(std::string_view name, std::string_view value) {
    const FoldedName folded(name);
    if (Pair* pair = FindOrIndex(folded.Text())) {
        pair->value.Assign(std::string(value));
        return;
    }
    Append(folded.Text(), name, value, {});
}

void CKVBMessageParameters::KVBAddParamByName(std::string_view name, std::string_view value,
                                              vlm::HeaderBacking backing) {
    const FoldedName folded(name);
    if (Pair* pair = FindOrIndex(folded.Text())) {
        pair->value.Join("\r\n\n", value);
        return;
    }
    Append(folded.Text(), name, value, std::move(backing));
}

void CKVBMessageParameters::Append(std::string_view folded, std::string_view name, std::string_view value,
                                   vlm::HeaderBacking backing) {
    try {
        if (pairs_.capacity() == 0)
            pairs_.reserve(kFirstRoom);
        pairs_.push_back(Pair{std::string(name), ValueInPlace{value, backing}});
    } catch (...) {
        index_.Erase(folded);
        throw;
    }
}

std::string CKVBMessageParameters::KVBAssembleHeaderBlock() const {
    return vlm::AssembleHeaderBlock(pairs_);
}

void CKVBMessageParameters::Clear() {
    index_.RemoveAll();
    pairs_.clear();
}

void CKVBMessageParameters::RemoveAt(std::size_t position) {
    index_.Erase(FoldedName(pairs_[position].name).Text());
    pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(position));
    Reindex();
}

void CKVBMessageParameters::Reindex() {
    for (std::size_t position = 0; position < pairs_.size(); ++position)
        index_.Set(FoldedName(pairs_[position].name).Text(), position);
}

HRESULT CKVBMessageParameters::At(LONG index, Pair** pair) {
    *pair = nullptr;
    if (index < 0)
        return E_INVALIDARG;
    if (static_cast<std::size_t>(index) < pairs_.size())
        *pair = &pairs_[static_cast<std::size_t>(index)];
    return S_OK;
}

HRESULT CKVBMessageParameters::get_Param(LONG index, BSTR* value) {
    if (!value)
        return E_POINTER;
    *value = nullptr;
    return vlm::InterfaceCall(kMessageParametersSource, [&] {
        Pair* pair = nullptr;
        HRESULT hr = At(index, &pair);
        if (pair)
            vlm::StoreAnsiAsBstr(pair->value, value);
        return hr;
    });
}

HRESULT CKVBMessageParameters::put_Param(LONG index, BSTR value) {
    return vlm::InterfaceCall(kMessageParametersSource, [&] {
        Pair* pair = nullptr;
        HRESULT hr = At(index, &pair);
        if (pair)
            pair->value.Assign(vlm::AnsiOfBstr(value));
        return hr;
    });
}

HRESULT CKVBMessageParameters::get_ParamByName(BSTR name, BSTR* value) {
    if (!value)
        return E_POINTER;
    *value = nullptr;
    return vlm::InterfaceCall(kMessageParametersSource, [&] {
        if (const vlm::HeaderValue* found = KVBFindParamValue(vlm::AnsiOfBstr(name)))
            vlm::StoreAnsiAsBstr(*found, value);
        return S_OK;
    });
}

HRESULT CKVBMessageParameters::put_ParamByName(BSTR name, BSTR value) {
    return vlm::InterfaceCall(kMessageParametersSource, [&] {
        KVBSetParamByName(vlm::AnsiOfBstr(name), vlm::AnsiOfBstr(value));
        return S_OK;
    });
}

HRESULT CKVBMessageParameters::get_ParamName(LONG index, BSTR* name) {
    if (!name)
        return E_POINTER;
    *name = nullptr;
    return vlm::InterfaceCall(kMessageParametersSource, [&] {
        Pair* pair = nullptr;
        HRESULT hr = At(index, &pair);
        if (pair)
            vlm::StoreAnsiAsBstr(pair->name, name);
        return hr;
    });
}

HRESULT CKVBMessageParameters::put_ParamName(LONG index, BSTR name) {
    return vlm::InterfaceCall(kMessageParametersSource, [&] {
        Pair* pair = nullptr;
        HRESULT hr = At(index, &pair);
        if (pair) {
            std::string renamed = vlm::AnsiOfBstr(name);
            index_.Erase(FoldedName(pair->name).Text());
            pair->name = std::move(renamed);
            Reindex();
        }
        return hr;
    });
}

HRESULT CKVBMessageParameters::get_ParamCount(LONG* count) {
    if (!count)
        return E_POINTER;
    *count = static_cast<LONG>(pairs_.size());
    return S_OK;
}

HRESULT CKVBMessageParameters::Remove(LONG index) {
    return vlm::InterfaceCall(kMessageParametersSource, [&] {
        Pair* pair = nullptr;
        HRESULT hr = At(index, &pair);
        if (pair)
            RemoveAt(static_cast<std::size_t>(index));
        return hr;
    });
}

HRESULT CKVBMessageParameters::RemoveByName(BSTR name) {
    return vlm::InterfaceCall(kMessageParametersSource, [&] {
        if (Pair* pair = Find(vlm::AnsiOfBstr(name)))
            RemoveAt(static_cast<std::size_t>(pair - pairs_.data()));
        return S_OK;
    });
}

HRESULT CKVBMessageParameters::RemoveAll() {
    Clear();
    return S_OK;
}

HRESULT CKVBMessageParameters::HasParamByName(BSTR name, LONG* has) {
    if (!has)
        return E_POINTER;
    *has = 0;
    return vlm::InterfaceCall(kMessageParametersSource, [&] {
        *has = KVBFindParamValue(vlm::AnsiOfBstr(name)) ? 1 : 0;
        return S_OK;
    });
}

HRESULT CKVBMessageParameters::AddParamByName(BSTR name, BSTR value) {
    return vlm::InterfaceCall(kMessageParametersSource, [&] {
        KVBAddParamByName(vlm::AnsiOfBstr(name), vlm::AnsiOfBstr(value));
        return S_OK;
    });
}

HRESULT CKVBMessageParameters::Assemble(BSTR* text) {
    if (!text)
        return E_POINTER;
    *text = nullptr;
    return vlm::InterfaceCall(kMessageParametersSource, [&] {
        vlm::StoreAnsiAsBstr(KVBAssembleHeaderBlock(), text);
        return S_OK;
    });
}

HRESULT CKVBMessageParameters::ReplaceParam(LONG, BSTR) {
    return E_NOTIMPL;
}

HRESULT CKVBMessageParameters::ReplaceParamByName(BSTR name, BSTR value) {
    return put_ParamByName(name, value);
}
