#include "zintar/ExcelAutomation.h"

#include "platform/com/ComError.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "zintar/ExcelMarshal.h"
#include "zintar/ExcelRow.h"
#include "zintar/tests/FakeExcel.h"

#include <gtest/gtest.h>

#include <thread>

namespace excel_automation_test {

namespace {

using fake_excel::FakeExcel;
using fake_excel::FakeExcelScript;

vlm::Variant EmptyText() {
    return vlm::Variant(u"");
}

} // namespace

TEST(ExcelAutomationTest, RowIsEmptyOnlyWhenEveryCellHoldsNothing) {
    struct Case {
        const char* name;
        std::vector<vlm::Variant> row;
        int columns;
        bool empty;
        int reads;
    };
    const Case cases[] = {
        {"no columns: nothing read", {vlm::Variant(1)}, 0, true, 0},
        {"all cells empty", {vlm::Variant(), vlm::Variant(), vlm::Variant()}, 3, true, 3},
        {"only the last column filled", {vlm::Variant(), vlm::Variant(), vlm::Variant(u"x")}, 3, false, 3},
        {"an empty text is not nothing", {EmptyText(), vlm::Variant()}, 2, false, 1},
        {"stops at the first filled cell", {vlm::Variant(7), vlm::Variant(), vlm::Variant()}, 3, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeExcel excel;
        excel.Script().cells = {std::vector<vlm::Variant>{}, c.row};
        const CKVBExcelDriver range(excel.NewRange());
        EXPECT_EQ(KVBExcelIsRowEmpty(range, 2, c.columns), c.empty);
        EXPECT_EQ(excel.Count(&FakeExcelScript::cellValueReads), c.reads);
    }
}

TEST(ExcelAutomationTest, RowNumbersPastTwoBytesAreNotTurnedNegative) {
    EXPECT_EQ(KVBExcelIndex(32767)->vt, VT_I2);
    const vlm::Variant large = KVBExcelIndex(40000);
    EXPECT_EQ(large->vt, VT_I4);
    EXPECT_EQ(large->lVal, 40000);
}

TEST(ExcelAutomationTest, AnUnknownMemberFailsEveryCallAndIsLookedUpAgain) {
    FakeExcel excel;
    excel.Script().unknownNames.insert(u"Rows");
    const CKVBExcelDriver range(excel.NewRange());
    for (int call = 1; call <= 2; ++call) {
        EXPECT_THROW(KVBExcelRows(range), vlm::ComError);
        EXPECT_EQ(excel.Count(&FakeExcelScript::nameLookups), call);
    }
}

TEST(ExcelAutomationTest, ANamedMemberIsLookedUpOnceForEveryObject) {
    FakeExcel excel;
    const CKVBExcelDriver application(excel.NewApplication());
    KVBExcelWorkbooks(application);
    const int afterFirst = excel.Count(&FakeExcelScript::nameLookups);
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
    stream->Release();
    EXPECT_EQ(received.Get(), application.Get());
    EXPECT_EQ(excel.Count(&FakeExcelScript::quits), 1);

    IStream* untouched = reinterpret_cast<IStream*>(0x10);
    KVBMarshalToStream(nullptr, &untouched);
    EXPECT_EQ(untouched, reinterpret_cast<IStream*>(0x10));
    IDispatch* object = reinterpret_cast<IDispatch*>(0x10);
    KVBUnmarshalFromStream(nullptr, &object);
    EXPECT_EQ(object, reinterpret_cast<IDispatch*>(0x10));
}

} // namespace excel_automation_test
