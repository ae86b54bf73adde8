// What the iterator, modifier and flow-actor tests share: the classes served in-process under a module
// registrator, script variables, walks over an iterator's items, a modifier's rewrite of a variable,
// an iterator's settings as texts, and a debugger that records the lines written with a source.
#pragma once

#include "filters/tests/RoundTripSupport.h"
#include "framework/interfaces/DebuggerInterface.h"
#include "framework/tests/HolderTestObjects.h"
#include "framework/tests/TestDebuggerBase.h"
#include "framework/text/BstrText.h"
#include "iterators/BlockIterator.h"
#include "iterators/IteratorFlowActors.h"
#include "iterators/Stopper.h"
#include "platform/com/DispatchImpl.h"
#include "platform/com/ExpandoObject.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// Keeps the text of each WriteLog2 line and whether it named a source; nothing else is for iterators.
class IteratorTestDebugger final : public TestDebuggerBase<IteratorTestDebugger> {
public:
    HRESULT WriteLog(BSTR text, LONG, VARIANT*) override {
        lines.push_back("(no source) " + Ansi(text));
        return S_OK;
    }
    HRESULT WriteLog2(IDispatch* source, BSTR text, LONG type, VARIANT*) override {
        lines.push_back(source && type == kKVBLogPlain ? Ansi(text) : "(bad source or type) " + Ansi(text));
        return S_OK;
    }

    std::vector<std::string> lines;

private:
    static std::string Ansi(BSTR text) {
        return text ? vlm::WideToAnsi(std::u16string_view(text, SysStringLen(text))) : std::string();
    }
};

class IteratorFixture : public HolderFixture {
protected:
    using Items = std::vector<std::string>;

    // A walk that has not ended after this many items is a loop that never ends.
    static constexpr std::size_t kRunawayItems = 50;

    // A script variable; its "value" holds value when one is given.
    static ComPtr<IDispatchEx> Variable(std::optional<vlm::Variant> value = std::nullopt) {
        ComPtr<IDispatchEx> variable;
        EXPECT_EQ(vlm::CreateExpandoObject(variable.ReleaseAndGetAddressOf()), S_OK);
        if (value)
            PutVariableValueEx(variable.Get(), value->Get());
        return variable;
    }
    // The variable's value as text; "(empty)" for VT_EMPTY, "(type N)" for other non-texts.
    static std::string ValueOf(IDispatch* variable) {
        vlm::Variant value;
        GetVariableValueEx(variable, value.Get());
        if (value.Type() == VT_EMPTY)
            return "(empty)";
        if (value.Type() != VT_BSTR)
            return "(type " + std::to_string(value.Type()) + ")";
        BSTR text = value.Get()->bstrVal;
        return vlm::WideToAnsi(std::u16string_view(text ? text : u"", SysStringLen(text)));
    }
    static vlm::Bstr Text(const std::string& ansi) { return KVBBstrText(ansi); }

    // Every item of a Start over data and the Next calls after it, as "item|number", up to the first
    // search that fails; that one must report 0, leave the item variable empty and the number variable
    // at the last item's number.
    static Items Walk(IKVBIterator* iterator, const std::string& data) {
        const ComPtr<IDispatchEx> item = Variable(vlm::Variant(u"stale"));
        const ComPtr<IDispatchEx> number = Variable(vlm::Variant(u"none"));
        LONG found = -1;
        EXPECT_EQ(iterator->Start(Text(data).Get(), item.Get(), number.Get(), &found), S_OK);
        return Collect(iterator, found, item.Get(), number.Get());
    }
    static Items Collect(IKVBIterator* iterator, LONG found, IDispatch* item, IDispatch* number) {
        Items items;
        while (found == 1 && items.size() < kRunawayItems) {
            items.push_back(ValueOf(item) + "|" + ValueOf(number));
            EXPECT_EQ(iterator->Next(&found), S_OK);
        }
        EXPECT_EQ(found, 0);
        EXPECT_EQ(ValueOf(item), "(empty)");
        EXPECT_EQ(ValueOf(number), items.empty() ? "none" : std::to_string(items.size()));
        return items;
    }

    // The variable's text after UpdateVariable over source; "unchanged" when the result is 0, which
    // must leave the variable as it was.
    static std::string Apply(IKVBModifier* modifier, const std::string& source) {
        const ComPtr<IDispatchEx> variable =
            Variable(vlm::Variant(std::u16string_view(vlm::AnsiToWide(source))));
        LONG result = -1;
        EXPECT_EQ(modifier->UpdateVariable(variable.Get(), &result), S_OK);
        if (result == 0) {
            EXPECT_EQ(ValueOf(variable.Get()), source);
            return "unchanged";
        }
        EXPECT_EQ(result, 1);
        return ValueOf(variable.Get());
    }

    // What an iterator's copy must keep: its texts, "source/flags/string" and one custom property.
    static Items IteratorSettings(IUnknown* object, const char16_t* customProperty) {
        ComPtr<IKVBIterator> it;
        EXPECT_EQ(QueryInterfaceTo(object, it), S_OK);
        Items all;
        vlm::Bstr text;
        for (auto get : {&IKVBIterator::get_Name, &IKVBIterator::get_Number, &IKVBIterator::get_SourceName,
                         &IKVBIterator::get_StringEnd}) {
            (it.Get()->*get)(text.ReleaseAndGetAddressOf());
            all.push_back(vlm::WideToAnsi(text.View()));
        }
        LONG source = 0, flags = 0;
        it->get_Source(&source);
        ComPtr<IKVBComponent> d;
        it->get_Component(d.ReleaseAndGetAddressOf());
        d->get_Flags(&flags);
        d->get_String(text.ReleaseAndGetAddressOf());
        all.push_back(std::to_string(source) + "/" + std::to_string(flags) + "/" +
                      vlm::WideToAnsi(text.View()));
        all.push_back(CustomPropertyText(d.Get(), customProperty));
        return all;
    }

    ScopedClass blockIteratorClass = ScopedClass::Of<CKVBBlockIterator>(CLSID_KVBBlockIterator);
    ScopedClass stopperClass = ScopedClass::Of<CKVBStopActor>(CLSID_KVBStopActor);
    ScopedClass breakClass = ScopedClass::Of<CKVBIteratorBreak>(CLSID_KVBIteratorBreak);
    ScopedClass continueClass = ScopedClass::Of<CKVBIteratorContinue>(CLSID_KVBIteratorContinue);
};
