// What the parser tests share: text conversions and a fixture holding the parser made through its
// class, which also places fragments and generates their script.
#pragma once

#include "framework/layers/KindInterfaces.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/tests/ScriptTestEngine.h"
#include "framework/text/BstrText.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <string>

inline std::string AnsiOf(BSTR text) {
    return text ? vlm::WideToAnsi(std::u16string_view(text, SysStringLen(text))) : "(null)";
}
inline vlm::Bstr BstrOf(const std::string& ansi) {
    return KVBBstrText(ansi);
}

template <class Parser, const CLSID& kClsid> class ParserFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IKVBParser::iid,
                                   reinterpret_cast<void**>(parser.ReleaseAndGetAddressOf())),
                  S_OK);
        ASSERT_EQ(QueryInterfaceTo(parser.Get(), d), S_OK);
    }

    void Set(LONG flags, const std::string& start, const std::string& end) {
        d->put_Flags(flags);
        d->put_String(BstrOf(start).Get());
        parser->put_StringEnd(BstrOf(end).Get());
    }

    // Where a fragment reads from and stores to, and whether it sets Retval.
    void Place(LONG safe, LONG source, const char16_t* sourceName, const char16_t* name) {
        d->put_Safe(safe);
        parser->put_Source(source);
        parser->put_SourceName(vlm::Bstr(sourceName).Get());
        parser->put_Name(vlm::Bstr(name).Get());
    }
    // The engine after the parser's GenerateScript wrote into it.
    ComPtr<ScriptTestEngine> GenerateIntoEngine() {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        if (QueryInterfaceTo(parser.Get(), ui) != S_OK) {
            ADD_FAILURE() << "the parser has no IKVBUserInterface";
            return engine;
        }
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        return engine;
    }

    vlm::test::ComponentClasses classes;
    ScopedClass parserClass = ScopedClass::Of<Parser>(kClsid);
    ComPtr<IKVBParser> parser;
    ComPtr<IKVBComponent> d;
};
