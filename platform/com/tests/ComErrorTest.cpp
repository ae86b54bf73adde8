#include "platform/com/ComError.h"

#include "platform/com/Bstr.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {
struct Reported {
    std::u16string source;
    std::u16string description;
    GUID guid{};
};

// Takes the thread's error info into out; false when there is none.
bool TakeReported(Reported& out) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK)
        return false;
    vlm::Bstr source, description;
    info->GetSource(source.ReleaseAndGetAddressOf());
    info->GetDescription(description.ReleaseAndGetAddressOf());
    info->GetGUID(&out.guid);
    out.source = source.View();
    out.description = description.View();
    return true;
}

class ComErrorTest : public ::testing::Test {
protected:
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }
};

TEST_F(ComErrorTest, ThrowIfFailedThrowsOnlyFailures) {
    for (HRESULT hr : {S_OK, S_FALSE, MakeHResult(0x00040200)})
        EXPECT_NO_THROW(vlm::ThrowIfFailed(hr, "never")) << std::hex << hr;
    for (HRESULT hr : {E_FAIL, E_INVALIDARG, DISP_E_EXCEPTION, MakeHResult(0x80040201)}) {
        try {
            vlm::ThrowIfFailed(hr, u"failed");
            ADD_FAILURE() << "no exception for " << std::hex << hr;
        } catch (const vlm::ComError& e) {
            EXPECT_EQ(e.Error(), hr);
            EXPECT_EQ(e.Description(), u"failed");
        }
    }
}

TEST_F(ComErrorTest, DescriptionAndWhat) {
    struct Row {
        const char* name;
        vlm::ComError error;
        std::u16string description;
        std::string what;
    } rows[] = {
        {"no description", vlm::ComError(E_FAIL), u"", "HRESULT 0x80004005"},
        {"UTF-16 text", vlm::ComError(E_INVALIDARG, u"r\u00e8gle"), u"r\u00e8gle", "r\xC3\xA8gle"},
        {"ANSI text", vlm::ComError(E_INVALIDARG, std::string_view("caf\xC3\xA9")), u"caf\u00e9",
         "caf\xC3\xA9"},
        {"byte outside UTF-8 survives", vlm::ComError(E_FAIL, std::string_view("bad \xFF byte")),
         u"bad \xDCFF byte", "bad \xFF byte"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.error.Description(), row.description);
        EXPECT_EQ(std::string(row.error.what()), row.what);
    }
}

TEST_F(ComErrorTest, ReportErrorSetsErrorInfoAndReturnsTheCode) {
    constexpr IID iid = MakeGuid("6B1E0005-5A51-4C1B-9E0E-7E11A1000001");
    EXPECT_EQ(vlm::ReportError(u"Velmora.Rule", u"no such rule", E_INVALIDARG, iid), E_INVALIDARG);
    Reported reported;
    ASSERT_TRUE(TakeReported(reported));
    EXPECT_EQ(reported.source, u"Velmora.Rule");
    EXPECT_EQ(reported.description, u"no such rule");
    EXPECT_EQ(reported.guid, iid);

    EXPECT_EQ(vlm::ReportError("Velmora.Rule", "m\xC3\xBCll \xFE", E_FAIL), E_FAIL);
    ASSERT_TRUE(TakeReported(reported));
    EXPECT_EQ(reported.description, u"m\u00fcll \xDCFE");
    EXPECT_EQ(reported.guid, GUID_NULL);
}

// A callee's error info travels through ThrowIfFailed and the caller's boundary unchanged.
TEST_F(ComErrorTest, CalleeErrorInfoIsCarriedToTheCaller) {
    HRESULT calleeResult = vlm::ReportError(u"Callee", u"disk full", STG_E_MEDIUMFULL);
    try {
        vlm::ThrowIfFailed(calleeResult);
        FAIL();
    } catch (const vlm::ComError& e) {
        EXPECT_EQ(e.Description(), u"disk full");
        EXPECT_EQ(std::string(e.what()), "disk full");
        Reported none;
        EXPECT_FALSE(TakeReported(none)) << "the pending error info was taken over";
        EXPECT_EQ(vlm::ReportError(u"Caller", e), STG_E_MEDIUMFULL);
    }
    Reported reported;
    ASSERT_TRUE(TakeReported(reported));
    EXPECT_EQ(reported.source, u"Callee");
    EXPECT_EQ(reported.description, u"disk full");
}

TEST_F(ComErrorTest, InterfaceCallTurnsEveryExceptionIntoAnHResult) {
    struct Row {
        const char* name;
        std::function<HRESULT()> body;
        HRESULT expected;
        const char16_t* source; // null: no error info afterwards
        const char16_t* description;
    } rows[] = {
        {"success leaves error info alone", [] { return S_FALSE; }, S_FALSE, u"Stale", u"stale"},
        {"ComError", []() -> HRESULT { throw vlm::ComError(E_INVALIDARG, u"no such rule"); }, E_INVALIDARG,
         u"Velmora.Test", u"no such rule"},
        {"ComError from a failed call",
         [] {
             vlm::ThrowIfFailed(vlm::ReportError(u"Inner", u"inner text", E_ABORT));
             return S_OK;
         },
         E_ABORT, u"Inner", u"inner text"},
        {"ComError without text", []() -> HRESULT { throw vlm::ComError(E_ACCESSDENIED); }, E_ACCESSDENIED,
         nullptr, nullptr},
        {"standard exception", []() -> HRESULT { throw std::runtime_error("socket closed"); }, E_FAIL,
         u"Velmora.Test", u"socket closed"},
        {"out of memory", []() -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY, nullptr, nullptr},
        {"anything else", []() -> HRESULT { throw 42; }, E_FAIL, nullptr, nullptr},
    };
    constexpr IID iid = MakeGuid("6B1E0005-5A51-4C1B-9E0E-7E11A1000002");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vlm::ReportError(u"Stale", u"stale", E_FAIL);
        EXPECT_EQ(vlm::InterfaceCall(vlm::ErrorSource(u"Velmora.Test", iid), row.body), row.expected);
        Reported reported;
        ASSERT_EQ(TakeReported(reported), row.source != nullptr);
        if (row.source) {
            EXPECT_EQ(reported.source, row.source);
            EXPECT_EQ(reported.description, row.description);
            // The boundary's IID goes with its own reports; a callee's error object keeps the callee's.
            EXPECT_EQ(reported.guid, reported.source == u"Velmora.Test" ? iid : GUID_NULL);
        }
    }
}
} // namespace
