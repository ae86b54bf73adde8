// CKVBMessageParameters: the pair list behind IKVBMessageParameters, with the operations the other
// MIME classes use directly (they never go through BSTRs).
//
// Pairs keep their arrival order and the name in the case of its first addition; the name index maps
// each lower-cased name (ASCII folding) to its pair's position. Every object that holds the list
// (a part's headers, a field's parameters) shares it, so a change through one holder is seen by all.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "vortane/HeaderNameIndex.h"
#include "vortane/HeaderValue.h"
#include "vortane/MessageParametersInterface.h"

#include <string>
#include <string_view>
#include <vector>

class CKVBMessageParameters final
    : public vlm::ComClass<CKVBMessageParameters, vlm::DispatchImpl<IKVBMessageParameters>> {
public:
    struct Pair {
        std::string name;
        vlm::HeaderValue value;
    };

    // The object behind an interface pointer of this library's list, or null for any other object.
    // Borrowed: valid while the caller holds the interface.
    static CKVBMessageParameters* Implementation(IUnknown* object);

    // The value of the pair whose name matches in any letter case, or null.
    const vlm::HeaderValue* KVBFindParamValue(std::string_view name) const;
    // Replaces the whole value of the matching pair, or appends a new pair.
    void KVBSetParamByName(std::string_view name, std::string_view value);
    // Joins the value to the matching pair behind CR LF LF, or appends a new pair; with a backing,
    // a new pair's value is a window on value's bytes.
    void KVBAddParamByName(std::string_view name, std::string_view value, vlm::HeaderBacking backing = {});
    // The header lines of HeaderBlock.h, in the ANSI code page.
    std::string KVBAssembleHeaderBlock() const;
    const std::vector<Pair>& Pairs() const { return pairs_; }
    void Clear();

    HRESULT get_Param(LONG index, BSTR* value) override;
    HRESULT put_Param(LONG index, BSTR value) override;
    HRESULT get_ParamByName(BSTR name, BSTR* value) override;
    HRESULT put_ParamByName(BSTR name, BSTR value) override;
    HRESULT get_ParamName(LONG index, BSTR* name) override;
    HRESULT put_ParamName(LONG index, BSTR name) override;
    HRESULT get_ParamCount(LONG* count) override;
    HRESULT Remove(LONG index) override;
    HRESULT RemoveByName(BSTR name) override;
    HRESULT RemoveAll() override;
    HRESULT HasParamByName(BSTR name, LONG* has) override;
    HRESULT AddParamByName(BSTR name, BSTR value) override;
    HRESULT Assemble(BSTR* text) override;
    HRESULT ReplaceParam(LONG index, BSTR value) override;
    HRESULT ReplaceParamByName(BSTR name, BSTR value) override;

    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv);

private:
    Pair* Find(std::string_view name);
    // The pair of the folded name, or null after indexing the name at the position Append fills:
    // adding a pair folds its name once and walks the index once.
    Pair* FindOrIndex(std::string_view folded);
    // Appends the pair that FindOrIndex indexed; on failure takes it out of the index again.
    void Append(std::string_view folded, std::string_view name, std::string_view value,
                vlm::HeaderBacking backing);
    void RemoveAt(std::size_t position);
    // Sets every pair's position again, the later of two pairs with one name last.
    void Reindex();
    // The pair at index: S_OK with the pair, S_OK with null past the end, E_INVALIDARG below 0.
    HRESULT At(LONG index, Pair** pair);

    std::vector<Pair> pairs_;
    vlm::HeaderNameIndex index_;
};
