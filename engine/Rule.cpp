/*
 * Keeps one rule's settings and its component holders, and hands work on components down to those
 * holders. The holders fall into three groups by category bits: get_CategoryHolder finds a group's
 * holder or adds one on demand, while GenerateScript, Close and RebuildNameKeys walk the whole
 * holder array. Two tables, the registered components by script key and the script ids in use, are
 * filled through RegisterComponent and InsertScriptID and emptied by RebuildNameKeys.
 * Registrations are also passed up to the rule array when one is set. CopyFrom transfers settings,
 * not holders or tables.
 */
#include "engine/Rule.h"

#include "engine/RuleGeneralConfig.h"
#include "engine/RuleScript.h"
#include "framework/holders/ConditionItemInterface.h"
#include "framework/layers/ComponentInterface.h"
#include "framework/layers/VariableSupport.h"
#include "framework/persistence/HeldValues.h"
#include "framework/persistence/NameCrc32.h"
#include "framework/persistence/PropertyArray.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "platform/win32/CodePage.h"

#include <vector>

namespace {

constexpr int kIconResource = 227;
constexpr LONG kCommandId = 0x3000;
constexpr char16_t kHelpPath[] = u"vlm.chm::/html/ConstructorRule.htm";

struct CategoryGroup {
    LONG category;
    const char16_t* title;
};

// The holder category and title of the group that a requested category falls in.
CategoryGroup GroupOf(LONG requested) {
    // Bit 0x1 is tested before 0x20, so a request of 0x21 falls in Filters. InGroup has to test in
    // the same order.
    if (requested & 0x1)
        return {0x11, u"Filters"};
    if (requested & 0x20)
        return {0x20, u"Debug Messages"};
    // Each category returned here must itself pass InGroup for the same request; 0xE00075E has
    // neither 0x1 nor 0x20 set. Otherwise get_CategoryHolder would not find the holder it made and
    // would add another on every call.
    return {0xE00075E, u"Processing"};
}

// Tells whether a held category belongs to the group of the requested one. The groups do not
// overlap: a held 0x21 counts as a filter only, because the debug test excludes bit 0x1 and the
// last test excludes both bits.
bool InGroup(LONG requested, LONG category) {
    if (requested & 0x1)
        return category & 0x1;
    if (requested & 0x20)
        return (category & 0x20) && !(category & 0x1);
    return !(category & 0x21);
}

// Takes a snapshot with a reference to each holder, so a caller's loop does not depend on the
// array staying unchanged. A null array gives an empty list, and an item that could not be fetched
// stays in it as a null entry, which is why callers test each holder.
std::vector<ComPtr<IKVBComponentHolder>> HoldersOf(IKVBComponentHolderArray* array) {
    std::vector<ComPtr<IKVBComponentHolder>> holders;
    LONG size = 0;
    if (array)
        array->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBComponentHolder> holder;
        array->get_Item(i, holder.ReleaseAndGetAddressOf());
        holders.push_back(std::move(holder));
    }
    return holders;
}

// Closes the user interface of each component in the holder. A condition item carries a holder of
// its own, so the function calls itself for that one first and closes the nested components before
// the item that contains them.
void CloseList(IKVBComponentHolder* holder) {
    ComPtr<IKVBUnknownArray> list;
    if (!holder || FAILED(holder->get_Components(list.ReleaseAndGetAddressOf())) || !list)
        return;
    LONG size = 0;
    list->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IUnknown> entry;
        list->get_Item(i, entry.ReleaseAndGetAddressOf());
        if (!entry)
            continue;
        ComPtr<IKVBConditionItem> item;
        if (SUCCEEDED(entry.As(item))) {
            ComPtr<IKVBComponentHolder> nested;
            item->get_Holder(nested.ReleaseAndGetAddressOf());
            CloseList(nested.Get());
        }
        ComPtr<IKVBUserInterface> ui;
        if (SUCCEEDED(entry.As(ui)))
            ui->Close();
    }
}

// The script key of a component that defines script variables; false for any other.
bool VariableKeyOf(IUnknown* component, LONG& key) {
    ComPtr<IKVBVariableSupport> variables;
    ComPtr<IKVBComponent> descriptor;
    // The key is asked for only when the component reports variables, so one without them never
    // enters the table of registered components.
    if (!component || FAILED(QueryInterfaceTo(component, variables)) || variables->HasVariables() == 0 ||
        FAILED(QueryInterfaceTo(component, descriptor)))
        return false;
    return SUCCEEDED(descriptor->get_ScriptKey(&key));
}

} // namespace

const vlm::PropertyMapEntry* CKVBRule::GetPropertyMap() {
    static constexpr vlm::PropertyMapEntry map[] = {
        vlm::PropEntryEx(u"ScriptName", 1, CLSID_NULL, IKVBRule::iid),
        vlm::PropEntryEx(u"RenderTitle", 2, CLSID_NULL, IKVBRule::iid),
        vlm::PropEntryEx(u"SubjectMark", 8, CLSID_NULL, IKVBRule::iid),
        vlm::PropEntryEx(u"Flags", 7, CLSID_NULL, IKVBRule::iid),
        vlm::PropEntryEx(u"Components", 3, CLSID_NULL, IKVBRule::iid),
        vlm::PropEntryEx(u"CustomProperties", 9, CLSID_NULL, IKVBRule::iid),
        vlm::PropMapEnd(),
    };
    return map;
}

CKVBRule::CKVBRule() : text_(*this) {}

// Creates both collections up front. The put methods can replace them later, even with null, so
// the other methods still test the pointers.
HRESULT CKVBRule::FinalConstruct() {
    const HRESULT hr = KVBCreateInstance(CLSID_KVBComponentHolderArray, IKVBComponentHolderArray::iid,
                                         reinterpret_cast<void**>(components_.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    return KVBCreateInstance(CLSID_KVBPropertyArray, IKVBPropertyArray::iid,
                             reinterpret_cast<void**>(customProperties_.ReleaseAndGetAddressOf()));
}

HRESULT CKVBRule::get_ScriptName(BSTR* name) {
    return vlm::GetHeldText(scriptName_, name);
}

HRESULT CKVBRule::put_ScriptName(BSTR name) {
    return vlm::PutHeldText(scriptName_, name);
}

HRESULT CKVBRule::get_RenderTitle(BSTR* title) {
    return vlm::GetHeldText(renderTitle_, title);
}

HRESULT CKVBRule::put_RenderTitle(BSTR title) {
    return vlm::PutHeldText(renderTitle_, title);
}

// Without an array the answer is still S_OK and *holders is left as it was, so the caller should
// set it to null beforehand.
HRESULT CKVBRule::get_Components(IKVBComponentHolderArray** holders) {
    if (holders && components_)
        components_.CopyTo(holders);
    return S_OK;
}

HRESULT CKVBRule::put_Components(IKVBComponentHolderArray* holders) {
    components_ = holders;
    return S_OK;
}

// Returns the first holder of the requested group, or makes one. A category of 0x40, for example,
// has neither 0x1 nor 0x20, so it is served by the Processing holder. With a null holder argument
// the call only makes sure that the group exists.
HRESULT CKVBRule::get_CategoryHolder(LONG category, IKVBComponentHolder** holder) {
    if (holder)
        *holder = nullptr;
    if (!components_)
        return E_UNEXPECTED;
    for (ComPtr<IKVBComponentHolder>& candidate : HoldersOf(components_.Get())) {
        LONG held = 0;
        if (!candidate || FAILED(candidate->get_Category(&held)) || !InGroup(category, held))
            continue;
        // The snapshot's reference passes to the caller; the array keeps its own.
        if (holder)
            *holder = candidate.Detach();
        return S_OK;
    }
    ComPtr<IKVBComponentHolder> created;
    const HRESULT hr = KVBCreateInstance(CLSID_KVBComponentHolder, IKVBComponentHolder::iid,
                                         reinterpret_cast<void**>(created.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    const CategoryGroup group = GroupOf(category);
    created->put_Category(group.category);
    created->put_RenderTitle(vlm::Bstr(group.title).Get());
    // Added to the array before it is handed out, so the next request for this group finds it.
    components_->put_Item(created.Get(), nullptr);
    if (holder)
        *holder = created.Detach();
    return hr;
}

HRESULT CKVBRule::CheckNameID(LONG id, LONG* inUse) {
    if (!inUse)
        return E_POINTER;
    *inUse = scriptIds_.contains(id) ? 1 : 0;
    return S_OK;
}

HRESULT CKVBRule::RebuildNameKeys() {
    // Both tables are emptied before the holders are walked, so keys and ids from before the
    // rebuild do not linger. The holders receive this rule, whose RegisterComponent and
    // InsertScriptID fill the tables.
    registered_.RemoveAll();
    scriptIds_.clear();
    for (ComPtr<IKVBComponentHolder>& holder : HoldersOf(components_.Get()))
        if (holder)
            holder->RebuildNameKeys(this);
    return S_OK;
}

HRESULT CKVBRule::get_Flags(LONG* flags) {
    return vlm::GetHeldNumber(flags_, flags);
}

HRESULT CKVBRule::put_Flags(LONG flags) {
    flags_ = flags;
    return S_OK;
}

HRESULT CKVBRule::get_SubjectMark(BSTR* mark) {
    return vlm::GetHeldText(subjectMark_, mark);
}

HRESULT CKVBRule::put_SubjectMark(BSTR mark) {
    return vlm::PutHeldText(subjectMark_, mark);
}

HRESULT CKVBRule::get_CustomProperties(IKVBPropertyArray** properties) {
    if (properties && customProperties_)
        customProperties_.CopyTo(properties);
    return S_OK;
}

HRESULT CKVBRule::put_CustomProperties(IKVBPropertyArray* properties) {
    customProperties_ = properties;
    return S_OK;
}

HRESULT CKVBRule::RegisterComponent(IUnknown* component) {
    LONG key = 0;
    if (VariableKeyOf(component, key))
        registered_.Insert(key, component);
    // The rule array is told of every component, including those without variables that the rule's
    // own table leaves out.
    if (ruleArray_)
        ruleArray_->RegisterComponent(this, component);
    return S_OK;
}

HRESULT CKVBRule::UnRegisterComponent(IUnknown* component) {
    LONG key = 0;
    // The key is read from the component again, not remembered from registration. A component must
    // therefore be unregistered before its script key changes, or its entry stays under the old
    // key.
    if (VariableKeyOf(component, key))
        registered_.Remove(key);
    if (ruleArray_)
        ruleArray_->UnRegisterComponent(this, component);
    return S_OK;
}

// The category argument is ignored: any value gives the same list.
HRESULT CKVBRule::get_RegisteredComponents(LONG, IKVBUnknownArray** components) {
    return registered_.ToArray(components);
}

HRESULT CKVBRule::InsertScriptID(LONG id) {
    scriptIds_.insert(id);
    return S_OK;
}

HRESULT CKVBRule::RemoveScriptID(LONG id) {
    scriptIds_.erase(id);
    return S_OK;
}

HRESULT CKVBRule::get_RuleArray(IKVBRuleArray** rules) {
    if (rules && ruleArray_)
        ruleArray_.CopyTo(rules);
    return S_OK;
}

HRESULT CKVBRule::put_RuleArray(IKVBRuleArray* rules) {
    ruleArray_ = rules;
    return S_OK;
}

// Combines the rule's name with the component's own key by XOR, so the same component key gives
// different results in rules whose names have different checksums. With a name checksum of
// 0x12345678 and an own key of 0x0F the result is 0x12345677. Renaming the rule changes the result
// for all its components. Without a usable component *key is left untouched and the answer is
// S_OK.
HRESULT CKVBRule::get_ScriptKey(IUnknown* component, LONG* key) {
    if (!key)
        return E_POINTER;
    ComPtr<IKVBComponent> descriptor;
    if (!component || FAILED(QueryInterfaceTo(component, descriptor)))
        return S_OK;
    LONG own = 0;
    descriptor->get_ScriptKey(&own);
    *key = KVBNameCRC32(vlm::WideToAnsi(scriptName_.View()).c_str()) ^ own;
    return S_OK;
}

// The flags argument works both ways: on entry it holds the sheet's flags, on return whether the
// changes were applied.
HRESULT CKVBRule::Configure(IUnknown*, LONG* flags) {
    CKVBPropertySheet sheet("Rule Properties", flags ? *flags : 0, nullptr, nullptr);
    // The page works on copies of the settings, so a cancelled sheet leaves the rule as it was.
    // The sheet is given the page's address, so the page must live until the sheet has run.
    CKVBRuleGeneralConfig general(flags_, vlm::WideToAnsi(subjectMark_.View()));
    sheet.AddPage(&general);
    LONG applied = 0;
    KVBRunConfigurationSheet(sheet, &applied);
    if (applied) {
        flags_ = general.flags;
        put_SubjectMark(KVBBstrText(general.subjectMark).Get());
    }
    if (flags)
        *flags = applied;
    return S_OK;
}

HRESULT CKVBRule::GenerateScript(IKVBScriptEngine* engine, LONG mask) {
    // This vector holds the references while the list below carries bare pointers, so it must
    // outlive the call to GenerateRuleScript.
    const std::vector<ComPtr<IKVBComponentHolder>> holders = HoldersOf(components_.Get());
    std::vector<IKVBComponentHolder*> list;
    list.reserve(holders.size());
    for (const ComPtr<IKVBComponentHolder>& holder : holders)
        list.push_back(holder.Get());
    return vlm::GenerateRuleScript(engine, list, mask, renderTitle_.View());
}

HRESULT CKVBRule::Close() {
    for (ComPtr<IKVBComponentHolder>& holder : HoldersOf(components_.Get()))
        CloseList(holder.Get());
    return S_OK;
}

HRESULT CKVBRule::GetIcon(HICON* icon) {
    if (icon)
        *icon = vlm::LoadIconResource(&vlm::ThisModule(), kIconResource, 16, 16);
    return S_OK;
}

HRESULT CKVBRule::GetCommandId(LONG* id) {
    return vlm::GetHeldNumber(kCommandId, id);
}

HRESULT CKVBRule::GetHelpPath(BSTR* path) {
    if (!path)
        return E_POINTER;
    *path = SysAllocString(kHelpPath);
    return *path ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKVBRule::Clone(IUnknown** out) {
    if (out)
        *out = nullptr;
    return KVBCloneByCopy(clsid, static_cast<IKVBRule*>(this), out);
}

// Reads the source through IKVBRule alone. A text whose getter fails keeps its present value here.
// Holders, registered components, script ids and the rule array are not touched.
HRESULT CKVBRule::CopyFrom(IUnknown* source) {
    if (!source)
        return E_POINTER;
    ComPtr<IKVBRule> from;
    HRESULT hr = QueryInterfaceTo(source, from);
    if (FAILED(hr))
        return hr;
    vlm::Bstr text;
    if (SUCCEEDED(from->get_RenderTitle(text.ReleaseAndGetAddressOf())))
        put_RenderTitle(text.Get());
    if (SUCCEEDED(from->get_ScriptName(text.ReleaseAndGetAddressOf())))
        put_ScriptName(text.Get());
    if (SUCCEEDED(from->get_SubjectMark(text.ReleaseAndGetAddressOf())))
        put_SubjectMark(text.Get());
    from->get_Flags(&flags_);

    ComPtr<IKVBPropertyArray> properties;
    hr = from->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    // From here on the answer is the outcome of reading the source's properties; the result of
    // copying them is not reported.
    if (!customProperties_)
        return hr;
    ComPtr<IKVBClonable> own;
    if (!properties)
        customProperties_->Clear();
    else if (SUCCEEDED(customProperties_.As(own)))
        own->CopyFrom(properties.Get());
    return hr;
}

// A request for the holder array's interface is answered by the held array itself, so a pointer
// obtained this way still leads to the old array after put_Components. Other interfaces are left
// to text_.
HRESULT CKVBRule::QueryInterfaceExtra(REFIID riid, void** ppv) {
    if (riid == IKVBComponentHolderArray::iid)
        return vlm::QueryInterfaceFrom<IKVBComponentHolderArray>(components_.Get(), riid, ppv);
    return text_.Answer(riid, ppv);
}
