/*
 * Holds a list of components with a title and a category, and passes the list work on to an array
 * object created in FinalConstruct. The category selects a command id and a help page from one
 * table. Entries are kept as plain IUnknown pointers and asked for IKVBComponent when a descriptor
 * is needed, to find the place for an insertion or to register with a rule. put_Components can
 * replace the list or set it to null, so AddComponent, RemoveAll and RebuildNameKeys test it
 * first.
 */
#include "framework/holders/ComponentHolder.h"

#include "framework/holders/ConditionItemInterface.h"
#include "framework/layers/ComponentInterface.h"
#include "framework/registration/ModuleRegistrator.h"
#include "platform/win32/MessageBox.h"

#include <vector>

namespace {
struct CategoryPage {
    LONG category;
    LONG commandId;
    const char16_t* helpPath;
};

constexpr CategoryPage kPages[] = {
    {0x1, 0x3001, u"vlm.chm::/html/BlockFilters.htm"},
    {0x2, 0x3004, u"vlm.chm::/html/ParsersOverview.htm"},
    {0x4, 0x3005, u"vlm.chm::/html/ProcessorsOverview.htm"},
    {0x8, 0x3006, u"vlm.chm::/html/ActorsOverview.htm"},
    {0x10, 0x3007, u"vlm.chm::/html/ConditionsOverview.htm"},
    {0x20, 0x3003, u"vlm.chm::/html/DebugMessage.htm"},
    {0x40, 0x3008, u"vlm.chm::/html/ExternalOverview.htm"},
    {0x80, 0x3009, u"vlm.chm::/html/ScriptOverview.htm"},
    {0x100, 0x3010, u"vlm.chm::/html/IteratorsOverview.htm"},
};
constexpr CategoryPage kOtherPage{0, 0x3002, u"vlm.chm::/html/WorkComponentsOverview.htm"};

const CategoryPage& PageOf(LONG category) {
    // Compares the whole value, not single bits: 0x2 gives command 0x3004, while 0 or 0x3 matches
    // no row and gets kOtherPage with 0x3002.
    for (const CategoryPage& page : kPages)
        if (page.category == category)
            return page;
    return kOtherPage;
}

// The descriptor an entry answers for; null for none.
ComPtr<IKVBComponent> DescriptorOf(IUnknown* entry) {
    // Stays null too for an entry that does not offer IKVBComponent; RebuildNameKeys skips such
    // entries.
    ComPtr<IKVBComponent> descriptor;
    if (entry)
        QueryInterfaceTo(entry, descriptor);
    return descriptor;
}
} // namespace

const vlm::PropertyMapEntry* CKVBComponentHolder::GetPropertyMap() {
    // Static because callers get a pointer to it. The end entry must stay last, as no length is
    // handed out with the pointer.
    static constexpr vlm::PropertyMapEntry map[] = {
        vlm::PropEntryEx(u"RenderTitle", 1, CLSID_NULL, IKVBComponentHolder::iid),
        vlm::PropEntryEx(u"Category", 2, CLSID_NULL, IKVBComponentHolder::iid),
        vlm::PropEntryEx(u"Components", 3, CLSID_NULL, IKVBComponentHolder::iid),
        vlm::PropMapEnd(),
    };
    return map;
}

HRESULT CKVBComponentHolder::FinalConstruct() {
    return KVBCreateInstance(CLSID_KVBUnknownArray, IKVBUnknownArray::iid,
                             reinterpret_cast<void**>(components_.ReleaseAndGetAddressOf()));
}

HRESULT CKVBComponentHolder::get_RenderTitle(BSTR* title) {
    if (title)
        *title = renderTitle_.Copy();
    return S_OK;
}

HRESULT CKVBComponentHolder::put_RenderTitle(BSTR title) {
    if (title == renderTitle_.Get())
        return S_OK;
    // SysStringLen keeps NULs inside the title, at which a plain pointer would be cut. The member
    // changes only after the copy has succeeded, so E_OUTOFMEMORY leaves the old title in place.
    vlm::Bstr copy = title ? vlm::Bstr(std::u16string_view(title, SysStringLen(title))) : vlm::Bstr();
    if (title && !copy.Get())
        return E_OUTOFMEMORY;
    renderTitle_ = std::move(copy);
    return S_OK;
}

HRESULT CKVBComponentHolder::get_Category(LONG* category) {
    if (!category)
        return E_POINTER;
    *category = category_;
    return S_OK;
}

HRESULT CKVBComponentHolder::put_Category(LONG category) {
    category_ = category;
    return S_OK;
}

HRESULT CKVBComponentHolder::get_Components(IKVBUnknownArray** components) {
    // If either is null, *components is left untouched and the answer is still S_OK, so a caller
    // should set it to null beforehand.
    if (components && components_)
        components_.CopyTo(components);
    return S_OK;
}

HRESULT CKVBComponentHolder::put_Components(IKVBUnknownArray* components) {
    // Null is accepted and leaves the holder without a list; AddComponent then answers
    // E_UNEXPECTED.
    components_ = components;
    return S_OK;
}

HRESULT CKVBComponentHolder::AddComponent(IUnknown* component, IUnknown* after) {
    if (!components_)
        return E_UNEXPECTED;
    LONG size = 0;
    components_->get_Size(&size);
    const ComPtr<IKVBComponent> anchor = DescriptorOf(after);
    std::vector<ComPtr<IUnknown>> sequence;
    bool placed = false;
    // With the list A, B, C and B as the anchor, adding X builds A, B, X, C. Without an anchor the
    // loop is skipped and X goes to the end.
    if (anchor) {
        for (LONG i = 0; i < size; ++i) {
            ComPtr<IUnknown> entry;
            components_->get_Item(i, entry.ReleaseAndGetAddressOf());
            sequence.push_back(entry);
            if (DescriptorOf(entry.Get()) == anchor) {
                sequence.emplace_back(component);
                placed = true;
            }
        }
    }
    // An anchor that is not in the list adds the component at the end rather than losing it.
    if (!placed)
        return components_->put_Item(component, nullptr);
    // sequence holds a reference to each entry, so emptying the list does not destroy an entry
    // before it is appended again.
    components_->Clear();
    for (const ComPtr<IUnknown>& entry : sequence)
        components_->put_Item(entry.Get(), nullptr);
    return S_OK;
}

HRESULT CKVBComponentHolder::RemoveComponent(IUnknown* component) {
    if (components_)
        components_->RemoveItem(component);
    return S_OK;
}

HRESULT CKVBComponentHolder::CheckNameID(LONG, LONG*) {
    return S_OK;
}

HRESULT CKVBComponentHolder::RemoveAll() {
    if (components_)
        components_->Clear();
    return S_OK;
}

HRESULT CKVBComponentHolder::RebuildNameKeys(IKVBRule* rule) {
    if (!rule)
        return E_POINTER;
    // Stays 0 without a list, so the loop does not run and the answer is S_OK.
    LONG size = 0;
    if (components_)
        components_->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IUnknown> entry;
        components_->get_Item(i, entry.ReleaseAndGetAddressOf());
        // A null entry brings up both messages, since it has no descriptor either, and is then
        // skipped.
        if (!entry)
            MessageBoxA(nullptr, "Holder Item Empty", nullptr, MB_OK);
        const ComPtr<IKVBComponent> descriptor = DescriptorOf(entry.Get());
        if (!descriptor) {
            MessageBoxA(nullptr, "Holder Component Empty", nullptr, MB_OK);
            continue;
        }
        LONG key = 0;
        descriptor->get_ScriptKey(&key);
        rule->RegisterComponent(entry.Get());
        rule->InsertScriptID(key);
        ComPtr<IKVBConditionItem> item;
        ComPtr<IKVBComponentHolder> nested;
        // A condition item can have a holder of its own. Its components are registered with the
        // same rule before the next entry of this list; an entry without such a holder ends at
        // this level.
        if (SUCCEEDED(entry.As(item)) && SUCCEEDED(item->get_Holder(nested.ReleaseAndGetAddressOf())) &&
            nested)
            nested->RebuildNameKeys(rule);
    }
    return S_OK;
}

HRESULT CKVBComponentHolder::Clone(IUnknown** out) {
    if (out)
        *out = nullptr;
    return KVBCloneByCopy(clsid, static_cast<IKVBComponentHolder*>(this), out);
}

// Takes over the title and the category only; this holder's component list stays as it was. The
// first failing step ends the copy, so an error from get_Category comes back with the new title
// already set.
HRESULT CKVBComponentHolder::CopyFrom(IUnknown* source) {
    if (!source)
        return E_POINTER;
    ComPtr<IKVBComponentHolder> from;
    HRESULT hr = QueryInterfaceTo(source, from);
    if (FAILED(hr))
        return hr;
    vlm::Bstr title;
    hr = from->get_RenderTitle(title.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = put_RenderTitle(title.Get());
    if (SUCCEEDED(hr))
        hr = from->get_Category(&category_);
    return hr;
}

HRESULT CKVBComponentHolder::GetCommandId(LONG* id) {
    if (id)
        *id = PageOf(category_).commandId;
    return S_OK;
}

HRESULT CKVBComponentHolder::GetHelpPath(BSTR* path) {
    if (!path)
        return S_OK;
    *path = SysAllocString(PageOf(category_).helpPath);
    // Every row has a path, so null here means the allocation failed. The caller frees the string.
    return *path ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKVBComponentHolder::QueryInterfaceExtra(REFIID riid, void** ppv) {
    // The list object answers for its own interface, so after put_Components the answer comes from
    // the new list. Other ids go to text_.
    if (riid == IKVBUnknownArray::iid)
        return vlm::QueryInterfaceFrom<IKVBUnknownArray>(components_.Get(), riid, ppv);
    return text_.Answer(riid, ppv);
}
