/*
 * Drives the Excel worker thread directly through its request slots. A test fills a request
 * structure, Submit hands it to the worker for one slot, and the results are read from the same
 * structure once Submit returns. The worker owns the application: it starts with the first open
 * that needs it, counts the open books and quits when the last one closes or the worker is
 * stopped. The order of calls on Excel is checked through the fake's event list, which the worker
 * and the test share under a mutex.
 */
#include "zintar/ExcelThread.h"

#include "platform/com/Bstr.h"
#include "zintar/tests/FakeExcel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace excel_thread_test {

namespace {

using fake_excel::FakeExcel;
using fake_excel::FakeExcelScript;

// What an open request brought back, its references owned.
struct Opened {
    ComPtr<IDispatch> workbook;
    ComPtr<IDispatch> sheet;
    // Tells whether a worker took the request at all. TRUE with an empty workbook means it was
    // served and nothing was opened.
    BOOL submitted = FALSE;
};

// The request and the path live on this stack frame, so this works only because Submit waits until
// the worker is done with them.
Opened OpenBook(const char16_t* book, LONG sheetIndex) {
    vlm::Bstr path(book);
    KVBExcelOpenRequest request;
    request.book = book ? path.Get() : nullptr;
    request.sheetIndex = sheetIndex;
    Opened opened;
    opened.submitted = CKVBExcelThread::Submit(kKVBExcelOpenSlot, &request, 0);
    // The request carries raw pointers whose references belong to the caller. Attach takes them
    // over without adding another, so each is released once.
    opened.workbook.Attach(request.workbook);
    opened.sheet.Attach(request.sheet);
    return opened;
}

// Detach moves both references into the request for the worker to release, leaving opened empty so
// that its destructor does not release them again. Either pointer may be null, as after an open
// that found no sheet.
BOOL CloseBook(Opened& opened) {
    KVBExcelCloseRequest request;
    request.sheet = opened.sheet.Detach();
    request.workbook = opened.workbook.Detach();
    return CKVBExcelThread::Submit(kKVBExcelCloseSlot, &request, 0);
}

bool Contains(const std::vector<std::string>& events, const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

class ExcelThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        KVBStartExcelThread();
        // The slots exist as soon as the start returns, so a test can submit at once without
        // waiting for the thread to come up.
        ASSERT_NE(KVBExcelRequestSlots(), nullptr);
    }
    void TearDown() override { KVBStopExcelThread(); }

    FakeExcel excel;
};

} // namespace

TEST_F(ExcelThreadTest, OpensTheSheetByItsOneBasedIndexAndClosingTheLastBookQuits) {
    Opened opened = OpenBook(u"a.xlsx", 0);
    ASSERT_TRUE(opened.submitted);
    ASSERT_TRUE(opened.workbook);
    ASSERT_TRUE(opened.sheet);
    {
        // The block ends the lock before CloseBook. The worker's calls into the fake need this
        // mutex, and CloseBook waits for the worker, so holding it across the call would block
        // both threads.
        std::lock_guard lock(excel.Script().mutex);
        EXPECT_EQ(excel.Script().sheetItemType, VT_I2);
        EXPECT_EQ(excel.Script().sheetItemValue, 1);
    }
    ASSERT_TRUE(CloseBook(opened));
    // The book is marked saved first, then saved, then closed, and the quit follows because no
    // other book is open.
    EXPECT_EQ(excel.Events(), (std::vector<std::string>{"open a.xlsx", "saved a.xlsx", "save a.xlsx",
                                                        "close a.xlsx", "quit"}));
    {
        std::lock_guard lock(excel.Script().mutex);
        // Close is told not to save changes, as a two-byte 0. The explicit Save before it has
        // already written the book.
        EXPECT_EQ(excel.Script().closeSaveChangesType, VT_I2);
        EXPECT_EQ(excel.Script().closeSaveChangesValue, 0);
    }
    // The application was let go with the quit: the next open starts a new one.
    Opened again = OpenBook(u"b.xlsx", 2);
    EXPECT_TRUE(again.sheet);
    EXPECT_EQ(excel.Count(&FakeExcelScript::applicationsCreated), 2);
}

TEST_F(ExcelThreadTest, OpenEdgeCases) {
    struct Case {
        const char* name;
        const char16_t* book;
        LONG sheetIndex;
        int applications;
        bool workbook;
        bool sheet;
    };
    const Case cases[] = {
        {"index -1 starts no application", u"a.xlsx", -1, 0, false, false},
        {"a null book starts the application and opens nothing", nullptr, 0, 1, false, false},
        {"a sheet past the last opens the book alone", u"a.xlsx", 3, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh worker has no application, so each case starts from the same state even if the
        // one before left something behind.
        KVBStopExcelThread();
        KVBStartExcelThread();
        // The counter runs on through all the cases, so just its growth is compared.
        const int before = excel.Count(&FakeExcelScript::applicationsCreated);
        Opened opened = OpenBook(c.book, c.sheetIndex);
        EXPECT_TRUE(opened.submitted);
        EXPECT_EQ(excel.Count(&FakeExcelScript::applicationsCreated) - before, c.applications);
        EXPECT_EQ(static_cast<bool>(opened.workbook), c.workbook);
        EXPECT_EQ(static_cast<bool>(opened.sheet), c.sheet);
        // Also submitted when nothing was opened: a close request with two null pointers has to be
        // accepted.
        CloseBook(opened);
    }
}

TEST_F(ExcelThreadTest, ABookWhoseSheetFailedStaysCountedSoTheApplicationDoesNotQuitUnderIt) {
    excel.Script().sheetItemFailsFor.insert("b.xlsx");
    Opened a = OpenBook(u"a.xlsx", 0);
    Opened b = OpenBook(u"b.xlsx", 0);
    ASSERT_TRUE(a.sheet);
    ASSERT_TRUE(b.workbook);
    EXPECT_FALSE(b.sheet);
    // Books are counted by their workbook, not by their sheet. If b were left out of the count for
    // want of a sheet, closing a would bring it to zero and quit the application while b is still
    // open.
    CloseBook(a);
    EXPECT_EQ(excel.Count(&FakeExcelScript::quits), 0);
    CloseBook(b);
    EXPECT_TRUE(Contains(excel.Events(), "close b.xlsx"));
    EXPECT_EQ(excel.Count(&FakeExcelScript::quits), 1);
}

// A book whose save failed is closed unsaved, so the next open reads the file anew; the application stays
// for the book still open.
TEST_F(ExcelThreadTest, ABookWhoseSaveFailedIsClosedUnsavedAndOpenedAnew) {
    Opened a = OpenBook(u"a.xlsx", 0);
    Opened b = OpenBook(u"b.xlsx", 0);
    excel.Script().failSave = true;
    // Built by hand where other tests use CloseBook, because that helper throws the failure text
    // away with its request.
    KVBExcelCloseRequest request;
    request.sheet = a.sheet.Detach();
    request.workbook = a.workbook.Detach();
    ASSERT_TRUE(CKVBExcelThread::Submit(kKVBExcelCloseSlot, &request, 0));
    EXPECT_FALSE(request.failure.empty());
    EXPECT_TRUE(Contains(excel.Events(), "close a.xlsx"));
    {
        std::lock_guard lock(excel.Script().mutex);
        EXPECT_EQ(excel.Script().closeSaveChangesValue, 0);
    }
    EXPECT_EQ(excel.Count(&FakeExcelScript::quits), 0);
    // Cleared so that the two closes at the end can save again.
    excel.Script().failSave = false;
    Opened again = OpenBook(u"a.xlsx", 0);
    const std::vector<std::string> events = excel.Events();
    // The second "open a.xlsx" shows that the book was not kept or reused after the failed save.
    EXPECT_EQ(std::count(events.begin(), events.end(), "open a.xlsx"), 2);
    CloseBook(again);
    CloseBook(b);
    EXPECT_EQ(excel.Count(&FakeExcelScript::quits), 1);
}

TEST_F(ExcelThreadTest, RequestsFromManyThreadsAreEachServedOnce) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 5;
    std::atomic<int> sheets{0};
    std::atomic<int> streams{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Gives every round a book of its own: thread 3 in round 2 opens "t3r2.xlsx". The
                // digits are made by adding to '0', so both constants must stay at ten or below.
                const std::u16string book = u"t" + std::u16string(1, char16_t(u'0' + t)) + u"r" +
                                            std::u16string(1, char16_t(u'0' + round)) + u".xlsx";
                Opened opened = OpenBook(book.c_str(), 0);
                if (opened.sheet)
                    ++sheets;
                KVBExcelDispatchRequest marshal;
                // The sheet is lent, not given: opened keeps its reference and hands it over in
                // CloseBook. The stream that comes back belongs to this thread, which releases it.
                marshal.object = opened.sheet.Get();
                CKVBExcelThread::Submit(kKVBExcelMarshalDispatchSlot, &marshal, 0);
                if (marshal.stream) {
                    ++streams;
                    marshal.stream->Release();
                }
                // Lock and unlock carry no request structure and are submitted as a pair in each
                // round, mixed with the opens and closes of the other threads.
                CKVBExcelThread::Submit(kKVBExcelLockSlot, nullptr, 0);
                CKVBExcelThread::Submit(kKVBExcelUnlockSlot, nullptr, 0);
                CloseBook(opened);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Six threads with five rounds make 30 of each. A lost request would lower a count, and one
    // served twice would raise it.
    EXPECT_EQ(sheets.load(), kThreads * kRounds);
    EXPECT_EQ(streams.load(), kThreads * kRounds);
    EXPECT_EQ(excel.Count(&FakeExcelScript::closes), kThreads * kRounds);
    EXPECT_EQ(excel.Count(&FakeExcelScript::saves), kThreads * kRounds);
    // Every application started was quit once its last book closed.
    EXPECT_EQ(excel.Count(&FakeExcelScript::quits), excel.Count(&FakeExcelScript::applicationsCreated));
    EXPECT_EQ(excel.Events().back(), "quit");
}

TEST_F(ExcelThreadTest, StopSavesAndClosesHeldBooksQuitsAndLeavesNoSlots) {
    Opened a = OpenBook(u"a.xlsx", 0);
    Opened b = OpenBook(u"b.xlsx", 1);
    // Both books are still held by the test at this point, so the worker has to close them from
    // its own record and not from a close request.
    KVBStopExcelThread();
    const std::vector<std::string> events = excel.Events();
    for (const char* event : {"saved a.xlsx", "save a.xlsx", "close a.xlsx", "save b.xlsx", "close b.xlsx"})
        EXPECT_TRUE(Contains(events, event)) << event;
    // No order is asked of the two books, but the quit has to come after both.
    EXPECT_EQ(events.back(), "quit");
    EXPECT_EQ(KVBExcelRequestSlots(), nullptr);

    // A holder that comes later finds no worker and returns at once, its request untouched.
    KVBExcelCloseRequest close;
    // Lent with Get because no worker will take the reference; a goes on owning it.
    close.workbook = a.workbook.Get();
    EXPECT_FALSE(CKVBExcelThread::Submit(kKVBExcelCloseSlot, &close, 0));
    EXPECT_EQ(close.workbook, a.workbook.Get());
    Opened late = OpenBook(u"c.xlsx", 0);
    EXPECT_FALSE(late.submitted);
    EXPECT_FALSE(late.workbook);
    EXPECT_EQ(excel.Count(&FakeExcelScript::closes), 2);
}

TEST_F(ExcelThreadTest, StartingAgainKeepsTheRunningWorkerAndStopTwiceIsHarmless) {
    KVBRequestSlot* slots = KVBExcelRequestSlots();
    KVBStartExcelThread();
    // The same slot array means that the second start did not replace the worker, which would have
    // lost its application and open books.
    EXPECT_EQ(KVBExcelRequestSlots(), slots);
    KVBStopExcelThread();
    EXPECT_EQ(KVBExcelRequestSlots(), nullptr);
    KVBStopExcelThread();
    EXPECT_EQ(KVBExcelRequestSlots(), nullptr);
}

TEST_F(ExcelThreadTest, OnlyTheRequestSlotsTakeSubmissions) {
    // The quit slot exists but is closed to callers, and the other two values lie just below and
    // just past the valid range. Submit has to refuse all three before using them as an index.
    for (int slot : {static_cast<int>(kKVBExcelQuitSlot), -1, kKVBExcelSlotCount})
        EXPECT_FALSE(CKVBExcelThread::Submit(slot, nullptr, 0)) << slot;
    // The worker is still there and serving after the refusals, so the attempt on the quit slot
    // did not end it.
    EXPECT_NE(KVBExcelRequestSlots(), nullptr);
    EXPECT_TRUE(CKVBExcelThread::Submit(kKVBExcelLockSlot, nullptr, 0));
}

TEST_F(ExcelThreadTest, TheApplicationIsMarshalledOnlyWhileItRuns) {
    KVBExcelApplicationRequest none;
    // TRUE with a null stream means that the worker answered and has no application, which differs
    // from FALSE, where no worker took the request. Asking must not start one.
    EXPECT_TRUE(CKVBExcelThread::Submit(kKVBExcelMarshalApplicationSlot, &none, 0));
    EXPECT_EQ(none.stream, nullptr);
    Opened opened = OpenBook(u"a.xlsx", 0);
    KVBExcelApplicationRequest running;
    EXPECT_TRUE(CKVBExcelThread::Submit(kKVBExcelMarshalApplicationSlot, &running, 0));
    ASSERT_NE(running.stream, nullptr);
    running.stream->Release();
    CloseBook(opened);
}

} // namespace excel_thread_test
