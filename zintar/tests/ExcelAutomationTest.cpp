/*
 * Checks the late-bound Excel calls against scripted fake objects, by looking at what reaches
 * IDispatch and what comes back. A call goes from a KVBExcel function through a CKVBExcelDriver to
 * the fake's GetIDsOfNames and Invoke, which note names, ids, flags and argument types in the
 * shared script for the test to read. Ids found by name are kept for the whole process, so one
 * test can influence the lookup counts of the next. The last two tests leave single calls behind
 * and cover starting the application through its class registration and passing an object between
 * threads.
 */
#include "zintar/ExcelAutomation.h"

#include "platform/com/ComError.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "zintar/ExcelMarshal.h"
#include "zintar/tests/FakeExcel.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace excel_automation_test {

namespace {

using fake_excel::FakeExcel;
using fake_excel::FakeExcelScript;

} // namespace

// 32767 is the largest value a VT_I2 holds, so it marks the last index sent in two bytes. 40000
// squeezed into two signed bytes would read as 40000 - 65536 = -25536, a row that does not exist,
// hence the switch to VT_I4.
TEST(ExcelAutomationTest, RowNumbersPastTwoBytesAreNotTurnedNegative) {
    EXPECT_EQ(KVBExcelIndex(32767)->vt, VT_I2);
    const vlm::Variant large = KVBExcelIndex(40000);
    EXPECT_EQ(large->vt, VT_I4);
    EXPECT_EQ(large->lVal, 40000);
}

TEST(ExcelAutomationTest, EachMemberIsCalledUnderItsIdWithItsKindAndArguments) {
    FakeExcel excel;
    // A recorder accepts whatever id it is sent, so a wrong id shows up as a failed comparison
    // below and not as a failed call.
    const CKVBExcelDriver object(excel.NewRecorder());
    const vlm::Variant one(1);
    // An omitted optional argument travels as VT_ERROR, which is why that type stands in the
    // expected lists for Close, SpecialCells and Open.
    const vlm::Variant missing = KVBExcelMissing();
    const std::vector<VARTYPE> none;
    // Open sends all thirteen parameters: the path as a string, then twelve omitted ones. The
    // parentheses in types(13, VT_ERROR) matter, since braces would make a list of two elements.
    const std::vector<VARTYPE> thirteen = [] {
        std::vector<VARTYPE> types(13, VT_ERROR);
        types[0] = VT_BSTR;
        return types;
    }();
    // The types in args are in call order, because the fake turns the reversed IDispatch array
    // round before recording it. The put flag is checked apart from flags: it says that the one
    // named argument was DISPID_PROPERTYPUT, which a property put needs besides its flag.
    struct Case {
        const char* member;
        std::function<void()> call;
        DISPID id;
        WORD flags;
        std::vector<VARTYPE> args;
        bool put;
    };
    // Rows is left out: the unknown-name test needs its process-wide DISPID cell never filled.
    const Case cases[] = {
        {"Workbooks", [&] { KVBExcelWorkbooks(object); }, 0x23C, DISPATCH_PROPERTYGET, none, false},
        {"Quit", [&] { KVBExcelQuit(object); }, 0x12E, DISPATCH_METHOD, none, false},
        {"Cells", [&] { KVBExcelCells(object); }, 0xEE, DISPATCH_PROPERTYGET, none, false},
        {"Range",
         [&] { KVBExcelRange(object, one, one); },
         0xC5,
         DISPATCH_PROPERTYGET,
         {VT_I4, VT_I4},
         false},
        {"Close",
         [&] { KVBExcelClose(object, KVBExcelShort(0), missing, missing); },
         0x115,
         DISPATCH_METHOD,
         {VT_I2, VT_ERROR, VT_ERROR},
         false},
        {"Save", [&] { KVBExcelSave(object); }, 0x11B, DISPATCH_METHOD, none, false},
        {"Saved", [&] { KVBExcelPutSaved(object, true); }, 0x12A, DISPATCH_PROPERTYPUT, {VT_BOOL}, true},
        {"Sheets", [&] { KVBExcelSheets(object); }, 0x1E5, DISPATCH_PROPERTYGET, none, false},
        {"Open", [&] { KVBExcelOpen(object, "a.xlsx"); }, 0x783, DISPATCH_METHOD, thirteen, false},
        {"Columns", [&] { KVBExcelColumns(object); }, 0xF1, DISPATCH_PROPERTYGET, none, false},
        {"Count", [&] { EXPECT_EQ(KVBExcelCount(object), 7); }, 0x76, DISPATCH_PROPERTYGET, none, false},
        {"Item",
         [&] { KVBExcelItem(object, KVBExcelShort(1), KVBExcelShort(2)); },
         0xAA,
         DISPATCH_PROPERTYGET,
         {VT_I2, VT_I2},
         false},
        {"Row", [&] { EXPECT_EQ(KVBExcelRow(object), 7); }, 0x101, DISPATCH_PROPERTYGET, none, false},
        {"SpecialCells",
         [&] { KVBExcelSpecialCells(object, 11, missing); },
         0x19A,
         DISPATCH_METHOD,
         {VT_I4, VT_ERROR},
         false},
        {"Value", [&] { KVBExcelValue(object); }, 0x6, DISPATCH_PROPERTYGET, none, false},
        {"Value2 get", [&] { KVBExcelGetValue2(object); }, 0x56C, DISPATCH_PROPERTYGET, none, false},
        {"Value2 put",
         [&] { KVBExcelPutValue2(object, vlm::Variant(u"x")); },
         0x56C,
         DISPATCH_PROPERTYPUT,
         {VT_BSTR},
         true},
        {"Count by id", [&] { EXPECT_EQ(KVBExcelCountById(object), 7); }, 0x76, DISPATCH_PROPERTYGET, none,
         false},
        {"Item by id",
         [&] { KVBExcelItemById(object, KVBExcelShort(1)); },
         0xAA,
         DISPATCH_PROPERTYGET,
         {VT_I2},
         false},
        {"Name", [&] { EXPECT_EQ(KVBExcelName(object), "name"); }, 0x6E, DISPATCH_PROPERTYGET, none, false},
    };
    // The recorder overwrites its fields at each Invoke, so a case sees just the last call its
    // function made. Results are checked inside the lambdas where the recorder gives a known one,
    // such as 7 for Count and Row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_NO_THROW(c.call());
        // Taken after the call has returned, because the fake's Invoke locks the same mutex.
        std::lock_guard lock(excel.Script().mutex);
        EXPECT_EQ(excel.Script().recordedId, c.id);
        EXPECT_EQ(excel.Script().recordedFlags, c.flags);
        EXPECT_EQ(excel.Script().recordedArgs, c.args);
        EXPECT_EQ(excel.Script().recordedPut, c.put);
    }
}

TEST(ExcelAutomationTest, AnUnknownMemberFailsEveryCallAndIsLookedUpAgain) {
    FakeExcel excel;
    // The fake does know an id for Rows; listing the name here makes the lookup fail all the same.
    excel.Script().unknownNames.insert(u"Rows");
    const CKVBExcelDriver range(excel.NewRange());
    for (int call = 1; call <= 2; ++call) {
        EXPECT_THROW(KVBExcelRows(range), vlm::ComError);
        // The fake counts a lookup before it decides on the name, so failed ones count too. A
        // remembered failure would leave the counter at 1 in the second round.
        EXPECT_EQ(excel.Count(&FakeExcelScript::nameLookups), call);
    }
}

TEST(ExcelAutomationTest, ANamedMemberIsLookedUpOnceForEveryObject) {
    FakeExcel excel;
    const CKVBExcelDriver application(excel.NewApplication());
    KVBExcelWorkbooks(application);
    // The count is compared with itself and not with 1: an earlier test in the same process may
    // already have resolved Workbooks, and then the first call adds no lookup at all.
    const int afterFirst = excel.Count(&FakeExcelScript::nameLookups);
    // A second application object is used so that an id remembered per object would show up as
    // another lookup.
    KVBExcelWorkbooks(CKVBExcelDriver(excel.NewApplication()));
    EXPECT_EQ(excel.Count(&FakeExcelScript::nameLookups), afterFirst);
}

TEST(ExcelAutomationTest, AFailureRaisedByTheApplicationCarriesItsDescription) {
    FakeExcel excel;
    excel.Script().failOpen = true;
    const CKVBExcelDriver workbooks = KVBExcelWorkbooks(CKVBExcelDriver(excel.NewApplication()));
    try {
        KVBExcelOpen(workbooks, "a.xlsx");
        FAIL() << "no failure";
    } catch (const vlm::ComError& error) {
        // Invoke itself returns DISP_E_EXCEPTION. E_FAIL is the scode inside the EXCEPINFO, so
        // this holds only if the error is built from that structure.
        EXPECT_EQ(error.Error(), E_FAIL);
        EXPECT_EQ(error.Description(), u"cannot open");
    }
}

TEST(ExcelAutomationTest, AttachStartsTheRegisteredApplicationOrSaysItCannot) {
    FakeExcel excel;
    vlm::testing::MessageBoxRecorder boxes;
    CKVBExcelDriver application;
    KVBExcelAttach(application);
    EXPECT_FALSE(application.Empty());
    EXPECT_TRUE(boxes.Boxes().empty());

    // The class stays registered and its factory is still found; just the creation fails. That
    // leads to one message box and an empty driver, with no exception.
    excel.Script().failCreate = true;
    CKVBExcelDriver failed;
    KVBExcelAttach(failed);
    EXPECT_TRUE(failed.Empty());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Excel Application CreateDispatch failed.");
}

TEST(ExcelAutomationTest, AnObjectMarshalledOnOneThreadIsUsedOnAnother) {
    FakeExcel excel;
    ComPtr<IDispatch> application = excel.NewApplication();
    IStream* stream = nullptr;
    // The join orders the write to stream before the check below, and the marshalling thread has
    // ended by the time the other one unmarshals.
    std::thread owner([&] { KVBMarshalToStream(application.Get(), &stream); });
    owner.join();
    ASSERT_NE(stream, nullptr);
    ComPtr<IDispatch> received;
    std::thread user([&] {
        KVBUnmarshalFromStream(stream, received.ReleaseAndGetAddressOf());
        if (received)
            KVBExcelQuit(CKVBExcelDriver(received));
    });
    user.join();
    // The stream is released here, by the code that asked for it, after the other thread has read
    // from it.
    stream->Release();
    // The receiving thread must get the very same pointer, not a proxy with an address of its own.
    EXPECT_EQ(received.Get(), application.Get());
    EXPECT_EQ(excel.Count(&FakeExcelScript::quits), 1);

    // An arbitrary non-null address that is compared and not followed. A null source must leave
    // the caller's variable as it was, so a caller has to initialise it to tell success from
    // failure.
    IStream* untouched = reinterpret_cast<IStream*>(0x10);
    KVBMarshalToStream(nullptr, &untouched);
    EXPECT_EQ(untouched, reinterpret_cast<IStream*>(0x10));
    IDispatch* object = reinterpret_cast<IDispatch*>(0x10);
    KVBUnmarshalFromStream(nullptr, &object);
    EXPECT_EQ(object, reinterpret_cast<IDispatch*>(0x10));
}

} // namespace excel_automation_test
