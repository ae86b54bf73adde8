// KVBIMAPClient as other libraries and scripts reach it, without a server: created by ProgID through
// the registry, its raised failures arriving through IDispatch as exceptions with their text.
#include "framework/interfaces/IMAPClientInterface.h"
#include "framework/tests/LibraryEntry.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test gets a newly created client that is never connected, so its message table is empty and
// no folder is selected.
class IMAPClientDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::testing::CallLibraryEntry(CONNECTORS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"Connectors.KVBIMAPClient", &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_KVBIMAPClient);
        ASSERT_EQ(CLSIDFromProgID(u"Connectors.KVBIMAPFilter", &clsid), S_OK);
        EXPECT_EQ(clsid, MakeGuid("E18873D9-765C-42D4-99B5-2B005720C50E"))
            << "the class the host's imap kind names";
        // The filter lookup overwrote clsid, so the client's class is looked up again before it is
        // created.
        ASSERT_EQ(CLSIDFromProgID(u"Connectors.KVBIMAPClient", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(client.ReleaseAndGetAddressOf())),
                  S_OK);
    }

    // Invokes a member without arguments; the exception's description, or "" when it succeeded.
    std::string InvokeFailure(const char16_t* name, WORD flags, VARIANT* result = nullptr) {
        // GetIDsOfNames takes an array of names; the address of the one pointer serves as an array
        // of length 1.
        DISPID id = 0;
        EXPECT_EQ(client->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(&name), 1, 0, &id), S_OK);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        EXCEPINFO info{};
        const HRESULT hr = client->Invoke(id, IID_NULL, 0, flags, &none, result, &info, nullptr);
        if (hr == S_OK)
            return "";
        // Invoke reports a raised failure as DISP_E_EXCEPTION, with the member's own error code in
        // scode. These checks don't stop the helper, so the description is still returned for
        // comparison.
        EXPECT_EQ(hr, DISP_E_EXCEPTION);
        EXPECT_EQ(info.scode, E_FAIL);
        // SysStringLen gives 0 for a null BSTR, so a missing description reads as an empty string.
        std::string description =
            vlm::WideToAnsi(std::u16string_view(info.bstrDescription, SysStringLen(info.bstrDescription)));
        // The caller of Invoke owns these strings; the description has already been copied into a
        // std::string.
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        return description;
    }

    // Declared before client, so it exists before SetUp registers the library and outlives the
    // client, members being destroyed in reverse order.
    vlm::testing::TempHome home;
    ComPtr<IKVBIMAPClient> client;
};

TEST_F(IMAPClientDispatchTest, RaisedFailuresReachAScriptWithTheirText) {
    EXPECT_EQ(InvokeFailure(u"LoadMessagesInfo", DISPATCH_METHOD),
              "IMAPConnector::LoadMessagesInfo -> Please, select work folder first");
    VARIANT size;
    VariantInit(&size);
    // Unlike loading the listing, reading the size needs no selected folder: it succeeds with 0.
    EXPECT_EQ(InvokeFailure(u"QueueSize", DISPATCH_PROPERTYGET, &size), "");
    EXPECT_EQ(size.vt, VT_I4);
    EXPECT_EQ(size.lVal, 0);
}

// Called directly through the interface, the members throw vlm::ComError instead of filling an
// EXCEPINFO.
TEST_F(IMAPClientDispatchTest, AnEmptyTableRefusesEveryNumberAndFolderInfoWritesNothing) {
    const struct {
        std::function<void()> call;
        // The text expected of get_MessageInfo carries the LoadMessagesInfo prefix, and the same
        // text is expected through Invoke in the last test.
        const char* error;
    } kCases[] = {
        {[&] { client->get_MessageInfo(0, nullptr, nullptr, nullptr, nullptr); },
         "IMAPConnector::LoadMessagesInfo -> Invalid message number"},
        {[&] { client->LoadMessage(0, nullptr); }, "IMAPConnector::LoadMessage -> Invalid message number"},
        {[&] { client->LoadHeader(-1, nullptr); }, "IMAPConnector::LoadHeader -> Invalid message number"},
        {[&] { client->DeleteMessage(0); }, "IMAPConnector::DeleteMessage -> Invalid message number"},
    };
    for (const auto& step : kCases) {
        // Stays empty when the call returns normally, so a call that doesn't throw fails the
        // comparison below.
        std::string raised;
        try {
            step.call();
        } catch (const vlm::ComError& error) {
            raised = error.what();
        }
        EXPECT_EQ(raised, step.error);
    }
    // Nonzero starting values show that the call leaves both untouched, rather than setting them
    // to 0.
    LONG exist = 7, recent = 8;
    EXPECT_EQ(client->get_FolderInfo(&exist, &recent), S_OK);
    EXPECT_EQ(exist, 7);
    EXPECT_EQ(recent, 8);
    // A null connector is answered with a returned code, not a thrown error.
    EXPECT_EQ(client->Connect(nullptr, nullptr, nullptr, 0), E_INVALIDARG);
}

// The numeric ids are pinned as well as the names, since a caller may invoke by id alone, as the
// calls below do.
TEST_F(IMAPClientDispatchTest, TheMembersWithSeveralOutArgumentsAreReachedByName) {
    const std::pair<const char16_t*, DISPID> names[] = {
        {u"MessageInfo", 6}, {u"LoadFoldersInfo", 9}, {u"FolderInfo", 11}};
    for (const auto& [name, id] : names) {
        DISPID found = DISPID_UNKNOWN;
        EXPECT_EQ(client->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(&name), 1, 0, &found), S_OK);
        EXPECT_EQ(found, id);
    }
    VARIANT outs[5];
    for (VARIANT& out : outs)
        VariantInit(&out);
    // Invoke takes arguments last first. For MessageInfo, args[4] is the message number 0 and
    // args[3] down to args[0] are its four outputs; for FolderInfo, which uses just the first two,
    // args[1] is exist and args[0] is recent.
    VARIANT args[5];
    for (int i = 0; i < 4; ++i) {
        args[i].vt = VT_BYREF | VT_VARIANT;
        args[i].pvarVal = &outs[i];
    }
    args[4].vt = VT_I4;
    args[4].lVal = 0;
    // FolderInfo(exist, recent) writes nothing.
    DISPPARAMS two{args, nullptr, 2, 0};
    EXPECT_EQ(client->Invoke(11, IID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr), S_OK);
    // outs[0] backs recent; it is still VT_EMPTY from VariantInit, so not even a 0 was stored.
    EXPECT_EQ(outs[0].vt, VT_EMPTY);
    // MessageInfo(0, ...) on an empty table raises its error as the interface does.
    DISPPARAMS five{args, nullptr, 5, 0};
    EXCEPINFO info{};
    EXPECT_EQ(client->Invoke(6, IID_NULL, 0, DISPATCH_METHOD, &five, nullptr, &info, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(vlm::WideToAnsi(std::u16string_view(info.bstrDescription, SysStringLen(info.bstrDescription))),
              "IMAPConnector::LoadMessagesInfo -> Invalid message number");
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    // Two arguments for a member that takes five are refused by count, which is a plain error code
    // and not an exception, so no EXCEPINFO is passed.
    EXPECT_EQ(client->Invoke(6, IID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
}

} // namespace
