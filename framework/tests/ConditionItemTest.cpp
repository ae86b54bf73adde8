/*
 * Checks a condition item, which pairs one optional condition with a holder of further components.
 * The tests follow the item from its empty start through interface queries, saving and loading in
 * two forms, cloning and copying. Interface queries are the least obvious part: some are answered
 * by the item, some by its holder and some by the condition currently in place. Nested items are
 * compared as short texts such as "A,H[B]", and the helpers below fetch the holder, the condition
 * and its source for those comparisons.
 */
#include "framework/holders/ConditionItem.h"

#include "framework/layers/DatasourceSupport.h"
#include "framework/layers/VariableSupport.h"

#include "framework/tests/HolderTestObjects.h"

#include <gtest/gtest.h>

namespace {

class ConditionItem : public HolderFixture {
protected:
    // Returns the item's own holder, not a copy, so a title or category put through the result
    // changes the item.
    static ComPtr<IKVBComponentHolder> HolderOf(IKVBConditionItem* item) {
        ComPtr<IKVBComponentHolder> holder;
        item->get_Holder(holder.ReleaseAndGetAddressOf());
        return holder;
    }
    // Null means that the item has no condition: get_Condition then writes nothing and the local
    // pointer stays null. A condition that lacks IKVBCondition fails the test instead of passing
    // for a missing one.
    static ComPtr<IKVBCondition> ConditionOf(IKVBConditionItem* item) {
        ComPtr<IUnknown> condition;
        item->get_Condition(condition.ReleaseAndGetAddressOf());
        ComPtr<IKVBCondition> kind;
        if (condition) {
            EXPECT_EQ(condition.As(kind), S_OK);
        }
        return kind;
    }
    // Joins number and name so that one comparison covers both: source 6 with name "X-Head" gives
    // "6 X-Head". The -1 shows up in the text if get_Source writes nothing.
    static std::string SourceOf(IKVBCondition* condition) {
        LONG source = -1;
        vlm::Bstr name;
        condition->get_Source(&source);
        condition->get_SourceName(name.ReleaseAndGetAddressOf());
        return std::to_string(source) + " " + vlm::WideToAnsi(name.View());
    }
};

TEST_F(ConditionItem, StartsWithAnEmptyHolderAndNoCondition) {
    ComPtr<IKVBConditionItem> item = Create<IKVBConditionItem>(CLSID_KVBConditionItem);
    // A marker address that is only compared and never dereferenced. It must survive the call,
    // since an item without a condition succeeds without touching the output.
    IUnknown* condition = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(item->get_Condition(&condition), S_OK);
    EXPECT_EQ(condition, reinterpret_cast<IUnknown*>(0x1)) << "nothing written";
    ComPtr<IKVBComponentHolder> holder = HolderOf(item.Get());
    ASSERT_TRUE(holder);
    EXPECT_EQ(Names(holder.Get()), "");
    EXPECT_EQ(TitleOf(holder.Get()), "");
    EXPECT_EQ(CategoryOf(holder.Get()), 0);
    EXPECT_EQ(item->get_Holder(nullptr), S_OK);
}

TEST_F(ConditionItem, AnswersForItsConditionAndItsHolder) {
    ComPtr<IKVBCondition> condition = NewComponent(u"G");
    ComPtr<IKVBComponent> descriptor;
    condition->get_Component(descriptor.ReleaseAndGetAddressOf());
    // Created without a condition; the loop below puts one in, so the same item is seen in both
    // states.
    ComPtr<IKVBConditionItem> item = NewItem(nullptr, {});
    ComPtr<IKVBComponentHolder> holder = HolderOf(item.Get());

    ComPtr<IKVBUserInterface> conditionUi;
    ASSERT_EQ(QueryInterfaceTo(condition.Get(), conditionUi), S_OK);
    struct Forwarded {
        const char* name;
        IID iid;
        IUnknown* expected; // with the condition in place; null: the condition lacks it too
    };
    // The first three queries reach the condition through the item and must return the condition's
    // own pointers. The last three name interfaces this condition does not have, so they fail in
    // both states.
    const Forwarded forwarded[] = {
        {"IKVBComponent", IKVBComponent::iid, descriptor.Get()},
        {"IKVBCondition", IKVBCondition::iid, condition.Get()},
        {"IKVBUserInterface", IKVBUserInterface::iid, conditionUi.Get()},
        {"IKVBIterator", IKVBIterator::iid, nullptr},
        {"IKVBVariableSupport", IKVBVariableSupport::iid, nullptr},
        {"IKVBDatasourceSupport", IKVBDatasourceSupport::iid, nullptr},
    };
    // The order matters: the loop ends with the condition in place, and the name check at the end
    // of this test reads "G" from it.
    for (bool withCondition : {false, true}) {
        item->put_Condition(withCondition ? condition.Get() : nullptr);
        for (const Forwarded& f : forwarded) {
            // Starts as a marker so that a failed query has to write null, as COM requires, and
            // not just leave the output alone.
            void* answer = reinterpret_cast<void*>(0x1);
            const HRESULT hr = item->QueryInterface(f.iid, &answer);
            if (withCondition && f.expected) {
                EXPECT_EQ(hr, S_OK) << f.name;
                EXPECT_EQ(answer, f.expected) << f.name;
            } else {
                EXPECT_EQ(hr, E_NOINTERFACE)
                    << f.name << (withCondition ? " with" : " without") << " a condition";
                EXPECT_EQ(answer, nullptr) << f.name;
            }
            // A successful query returns a counted reference, which has to be given back here
            // because a plain pointer holds it.
            if (SUCCEEDED(hr))
                static_cast<IUnknown*>(answer)->Release();
        }
    }

    ComPtr<IKVBComponentHolder> viaQuery;
    // The holder interface leads to the same object as get_Holder, so both routes change one
    // holder.
    ASSERT_EQ(QueryInterfaceTo(item.Get(), viaQuery), S_OK);
    EXPECT_EQ(viaQuery, holder);
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(QueryInterfaceTo(item.Get(), dispatch), S_OK);
    // A condition is in place at this point, yet the dispatch query is not passed on to it.
    EXPECT_EQ(dispatch.Get(), static_cast<IDispatch*>(item.Get())) << "its own dispatch interface";
    ComPtr<IKVBClonable> clonable;
    ComPtr<IPersistStream> persist;
    ComPtr<IPersistStreamInit> init;
    ComPtr<IKVBPersistTextStream> text;
    ComPtr<IKVBPropertyArray2> properties;
    EXPECT_EQ(QueryInterfaceTo(item.Get(), clonable), S_OK);
    EXPECT_EQ(QueryInterfaceTo(item.Get(), persist), S_OK);
    EXPECT_EQ(QueryInterfaceTo(item.Get(), init), S_OK);
    EXPECT_EQ(QueryInterfaceTo(item.Get(), text), S_OK);
    ASSERT_EQ(QueryInterfaceTo(item.Get(), properties), S_OK);
    LONG size = 0;
    EXPECT_EQ(properties->get_Size(&size), S_OK);
    EXPECT_EQ(size, 2);
    // The item does not report itself as changed, although put_Condition was called on it twice
    // above.
    EXPECT_EQ(init->IsDirty(), S_FALSE);
    EXPECT_EQ(init->GetSizeMax(nullptr), E_NOTIMPL);
    EXPECT_EQ(init->InitNew(), S_OK);
    EXPECT_EQ(NameOf(item.Get()), "G") << "InitNew changes nothing";
}

TEST_F(ConditionItem, BothFormsRestoreTheConditionAndTheWholeHolder) {
    ComPtr<IKVBCondition> condition = NewComponent(u"G");
    condition->put_Source(6);
    condition->put_SourceName(vlm::Bstr(u"X-Head").Get());
    ComPtr<IKVBCondition> inner = NewComponent(u"H");
    // The second entry is itself an item, with condition H and a holder containing B. Names writes
    // it as H[B], so the whole holder reads "A,H[B]".
    ComPtr<IKVBConditionItem> item = NewItem(
        condition.Get(), {NewComponent(u"A").Get(), NewItem(inner.Get(), {NewComponent(u"B").Get()}).Get()});
    ComPtr<IKVBComponentHolder> holder = HolderOf(item.Get());
    holder->put_RenderTitle(vlm::Bstr(u"Branch").Get());
    holder->put_Category(16);

    // The text and the stream form are loaded into separate objects and go through the same
    // checks, so a value that only one form keeps makes the test fail.
    for (const ComPtr<IUnknown>& loaded : {TextRoundTrip(item.Get()), StreamRoundTrip(item.Get())}) {
        ComPtr<IKVBConditionItem> copy;
        ASSERT_EQ(loaded.As(copy), S_OK);
        EXPECT_NE(copy, item);
        ComPtr<IKVBCondition> restored = ConditionOf(copy.Get());
        ASSERT_TRUE(restored);
        EXPECT_EQ(NameOf(restored.Get()), "G");
        EXPECT_EQ(SourceOf(restored.Get()), "6 X-Head");
        ComPtr<IKVBComponentHolder> restoredHolder = HolderOf(copy.Get());
        EXPECT_EQ(TitleOf(restoredHolder.Get()), "Branch");
        EXPECT_EQ(CategoryOf(restoredHolder.Get()), 16);
        EXPECT_EQ(Names(restoredHolder.Get()), "A,H[B]");
    }
    // Neither round trip may leave an entry in the fixture's boxes.
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ConditionItem, CloneClonesTheConditionAndCopiesTheHoldersTitleOnly) {
    ComPtr<IKVBCondition> condition = NewComponent(u"G");
    condition->put_Source(2);
    condition->put_SourceName(vlm::Bstr(u"From").Get());
    // A and B are put in so that the empty holder of the clone, checked below, shows that
    // components are left behind.
    ComPtr<IKVBConditionItem> item =
        NewItem(condition.Get(), {NewComponent(u"A").Get(), NewComponent(u"B").Get()});
    HolderOf(item.Get())->put_RenderTitle(vlm::Bstr(u"Branch").Get());
    HolderOf(item.Get())->put_Category(16);

    ComPtr<IKVBClonable> clonable;
    ASSERT_EQ(QueryInterfaceTo(item.Get(), clonable), S_OK);
    ComPtr<IUnknown> clone;
    ASSERT_EQ(clonable->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IKVBConditionItem> copy;
    ASSERT_EQ(clone.As(copy), S_OK);

    ComPtr<IKVBCondition> cloned = ConditionOf(copy.Get());
    ASSERT_TRUE(cloned);
    // The condition is cloned and not shared, so a later change to one leaves the other as it was.
    EXPECT_NE(cloned, condition);
    EXPECT_EQ(NameOf(cloned.Get()), "G");
    EXPECT_EQ(SourceOf(cloned.Get()), "2 From");
    ComPtr<IKVBComponentHolder> copiedHolder = HolderOf(copy.Get());
    EXPECT_NE(copiedHolder, HolderOf(item.Get()));
    EXPECT_EQ(TitleOf(copiedHolder.Get()), "Branch");
    EXPECT_EQ(CategoryOf(copiedHolder.Get()), 16);
    // Unlike saving and loading, cloning does not bring the holder's components along; title and
    // category were carried over above.
    EXPECT_EQ(Names(copiedHolder.Get()), "");

    // Copying an item without a condition drops the own one.
    EXPECT_EQ(clonable->CopyFrom(NewItem(nullptr, {}).Get()), S_OK);
    EXPECT_FALSE(ConditionOf(item.Get()));
    // The title is copied even when it is empty, so "Branch" is overwritten rather than kept.
    EXPECT_EQ(TitleOf(HolderOf(item.Get()).Get()), "");
    // A null source and an object that is no condition item fail with different codes.
    EXPECT_EQ(clonable->CopyFrom(nullptr), E_POINTER);
    EXPECT_EQ(clonable->CopyFrom(condition.Get()), E_NOINTERFACE);
}

} // namespace
