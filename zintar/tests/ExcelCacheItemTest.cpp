/*
 * Checks the cache item that keeps one workbook and one sheet open through the Excel worker
 * thread. Open asks the worker for the book, the getters hand its objects to callers on other
 * threads, and Close or the last release gives the book back to be saved and closed. Items share
 * one application, which quits with the last open book. The getters answer S_OK even when they
 * have nothing to give and then leave the out pointer alone, so the tests preset it to a marker
 * value. The worker must be running for an Open to have any effect.
 */
#include "zintar/ExcelCacheItem.h"

#include "platform/com/Bstr.h"
#include "platform/testing/DispatchCall.h"
#include "platform/win32/CodePage.h"
#include "zintar/ExcelThread.h"
#include "zintar/tests/FakeExcel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace excel_cache_item_test {

namespace {

using fake_excel::FakeExcel;
using fake_excel::FakeExcelScript;
using vlm::testing::DispatchGet;

// The returned interface pointer holds its own reference, so the item survives the release of the
// local one. Assigning nullptr to the result then drops the last reference, which the release
// tests rely on.
ComPtr<IKVBExcelCacheItem> NewItem() {
    ComPtr<CKVBExcelCacheItem> item;
    EXPECT_EQ(vlm::CreateObject(item), S_OK);
    return ComPtr<IKVBExcelCacheItem>(item.Get());
}

// Open is expected to answer S_OK even when it opens nothing, as with index -1 or after the worker
// has stopped. Callers must therefore look at the getters to learn what was obtained.
ComPtr<IKVBExcelCacheItem> OpenedItem(const char16_t* book, LONG sheet) {
    ComPtr<IKVBExcelCacheItem> item = NewItem();
    vlm::Bstr path(book);
    EXPECT_EQ(item->Open(book ? path.Get() : nullptr, sheet), S_OK);
    return item;
}

// Any non-null value the getters must leave alone.
IDispatch* const kUntouched = reinterpret_cast<IDispatch*>(0x10);

// The fake is a member, so it is registered before SetUp starts the worker and goes after TearDown
// has stopped it. The worker can thus create and call fake objects for as long as it runs.
class ExcelCacheItemTest : public ::testing::Test {
protected:
    void SetUp() override { KVBStartExcelThread(); }
    void TearDown() override { KVBStopExcelThread(); }

    // Matches whole entries, so counting "save a.xlsx" does not pick up "saved a.xlsx", the
    // separate entry for setting the Saved property.
    int CountOf(const std::string& event) {
        const std::vector<std::string> events = excel.Events();
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

    FakeExcel excel;
};

} // namespace

TEST_F(ExcelCacheItemTest, HandsOutItsObjectsForUseOnAnotherThreadAndClosesOnce) {
    ComPtr<IKVBExcelCacheItem> item = OpenedItem(u"a.xlsx", 1);
    ComPtr<IDispatch> sheet;
    ASSERT_EQ(item->get_Sheet(sheet.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(sheet);
    ComPtr<IDispatch> workbook;
    ASSERT_EQ(item->get_Workbook(workbook.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(workbook);

    ComPtr<IDispatch> application;
    ASSERT_EQ(item->get_Application(application.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(application);

    std::string sheetName;
    VARTYPE workbooksType = VT_EMPTY;
    // The objects were obtained on the test's thread and are called on this one. The results are
    // read only after the join.
    std::thread user([&] {
        sheetName = vlm::WideToAnsi(DispatchGet(sheet.Get(), u"Name").result->bstrVal);
        workbooksType = DispatchGet(application.Get(), u"Workbooks").result.Type();
    });
    user.join();
    // Open takes a zero-based index and Excel counts sheets from one, so index 1 becomes item 2.
    // The fake names a sheet by its book and that number.
    EXPECT_EQ(sheetName, "a.xlsx#2");
    EXPECT_EQ(workbooksType, VT_DISPATCH);

    // Asked again, here and on another thread, the item answers the same objects.
    ComPtr<IDispatch> again;
    ASSERT_EQ(item->get_Sheet(again.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(again.Get(), sheet.Get());
    ComPtr<IDispatch> elsewhere;
    std::thread([&] { item->get_Sheet(elsewhere.ReleaseAndGetAddressOf()); }).join();
    EXPECT_EQ(elsewhere.Get(), sheet.Get());
    again = nullptr;
    elsewhere = nullptr;

    application = nullptr;
    sheet = nullptr;
    workbook = nullptr;
    EXPECT_EQ(item->Close(), S_OK);
    // A second Close succeeds without reaching the worker's book again: both counters below stay
    // at 1.
    EXPECT_EQ(item->Close(), S_OK);
    EXPECT_EQ(excel.Count(&FakeExcelScript::closes), 1);
    EXPECT_EQ(excel.Count(&FakeExcelScript::quits), 1);
    // A closed item holds nothing to hand out.
    IDispatch* untouched = kUntouched;
    item->get_Workbook(&untouched);
    EXPECT_EQ(untouched, kUntouched);
}

TEST_F(ExcelCacheItemTest, ReleasingAnItemSavesItsBookAndTheLastOneQuits) {
    ComPtr<IKVBExcelCacheItem> a = OpenedItem(u"a.xlsx", 0);
    ComPtr<IKVBExcelCacheItem> b = OpenedItem(u"b.xlsx", 0);
    // Dropping the last reference has to finish the save and close before it returns, since the
    // events are read on the very next line. The application stays, because b still has a book
    // open in it.
    a = nullptr;
    EXPECT_EQ(CountOf("save a.xlsx"), 1);
    EXPECT_EQ(CountOf("close a.xlsx"), 1);
    EXPECT_EQ(excel.Count(&FakeExcelScript::quits), 0);
    b = nullptr;
    EXPECT_EQ(CountOf("close b.xlsx"), 1);
    EXPECT_EQ(excel.Count(&FakeExcelScript::quits), 1);
}

TEST_F(ExcelCacheItemTest, WhatCouldNotBeObtainedLeavesTheGettersAlone) {
    // Index -1 with no application running: nothing starts, nothing opens.
    ComPtr<IKVBExcelCacheItem> unopened = OpenedItem(u"a.xlsx", -1);
    EXPECT_EQ(excel.Count(&FakeExcelScript::applicationsCreated), 0);
    IDispatch* application = kUntouched;
    EXPECT_EQ(unopened->get_Application(&application), S_OK);
    EXPECT_EQ(application, kUntouched);
    IDispatch* workbook = kUntouched;
    EXPECT_EQ(unopened->get_Workbook(&workbook), S_OK);
    EXPECT_EQ(workbook, kUntouched);

    // Only the sheet lookup fails for this book. The workbook itself opens, and the item must go
    // on holding it so that it can be handed out and closed later.
    excel.Script().sheetItemFailsFor.insert("b.xlsx");
    ComPtr<IKVBExcelCacheItem> sheetless = OpenedItem(u"b.xlsx", 0);
    IDispatch* sheet = kUntouched;
    EXPECT_EQ(sheetless->get_Sheet(&sheet), S_OK);
    EXPECT_EQ(sheet, kUntouched);
    // A null out pointer is accepted and answered with S_OK, whether the item has the object or
    // not: here the sheet is absent and the application is present.
    EXPECT_EQ(sheetless->get_Sheet(nullptr), S_OK);
    EXPECT_EQ(sheetless->get_Application(nullptr), S_OK);
    ComPtr<IDispatch> book;
    sheetless->get_Workbook(book.ReleaseAndGetAddressOf());
    EXPECT_TRUE(book);
}

TEST_F(ExcelCacheItemTest, AnItemOutlivingTheWorkerHasItsBookSavedAtStopAndLetsGoLater) {
    ComPtr<IKVBExcelCacheItem> item = OpenedItem(u"a.xlsx", 0);
    // Handed out once before the stop, and again from what the item kept: neither outlives the worker.
    for (int i = 0; i < 2; ++i) {
        ComPtr<IDispatch> before;
        item->get_Sheet(before.ReleaseAndGetAddressOf());
        ASSERT_TRUE(before);
    }
    // TearDown stops the worker once more, which does nothing the second time.
    KVBStopExcelThread();
    EXPECT_EQ(CountOf("save a.xlsx"), 1);
    EXPECT_EQ(excel.Count(&FakeExcelScript::quits), 1);
    IDispatch* sheet = kUntouched;
    EXPECT_EQ(item->get_Sheet(&sheet), S_OK);
    EXPECT_EQ(sheet, kUntouched);
    // With no worker the open still reports S_OK, and the getter shows that no book came of it.
    ComPtr<IKVBExcelCacheItem> late = OpenedItem(u"b.xlsx", 0);
    IDispatch* workbook = kUntouched;
    late->get_Workbook(&workbook);
    EXPECT_EQ(workbook, kUntouched);
    item = nullptr;
    late = nullptr;
    // The one close was made by the stop. Releasing both items afterwards must neither close
    // a.xlsx a second time nor hang waiting for a worker that is gone.
    EXPECT_EQ(excel.Count(&FakeExcelScript::closes), 1);
}

TEST_F(ExcelCacheItemTest, ScriptsReachTheMembersThroughIDispatch) {
    ComPtr<IKVBExcelCacheItem> item = NewItem();
    // The members are found by name, as a late-bound script would do it, with the arguments passed
    // as a string and a number. This fails if a method is missing from the dispatch interface even
    // though the C++ calls work.
    EXPECT_EQ(vlm::testing::DispatchCall(item.Get(), u"Open", {vlm::Variant(u"a.xlsx"), vlm::Variant(0)}).hr,
              S_OK);
    const vlm::testing::DispatchOutcome sheet = DispatchGet(item.Get(), u"Sheet");
    EXPECT_EQ(sheet.hr, S_OK);
    EXPECT_EQ(sheet.result.Type(), VT_DISPATCH);
    EXPECT_EQ(vlm::testing::DispatchCall(item.Get(), u"Close").hr, S_OK);
    EXPECT_EQ(CountOf("close a.xlsx"), 1);
}

} // namespace excel_cache_item_test
