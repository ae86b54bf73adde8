// What the Block Parser and Line Parser tests share: text conversions and a fixture holding the parser
// made through its class.
#pragma once

#include "framework/layers/KindInterfaces.h"
#include "framework/tests/ComponentTestSupport.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <string>

inline std::string AnsiOf(BSTR text) {
    return text ? vlm::WideToAnsi(std::u16string_view(text, SysStringLen(text))) : "(null)";
}
inline vlm::Bstr BstrOf(const std::string& ansi) {
    return vlm::Bstr(vlm::AnsiToWide(ansi));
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

    vlm::test::ComponentClasses classes;
    ScopedClass parserClass = ScopedClass::Of<Parser>(kClsid);
    ComPtr<IKVBParser> parser;
    ComPtr<IKVBComponent> d;
};
