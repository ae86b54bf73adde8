/*
 * Checks the error objects that CreateErrorInfo makes and the per-thread slot behind SetErrorInfo
 * and GetErrorInfo. An object is filled through ICreateErrorInfo and read through IErrorInfo, two
 * interfaces on the same object. Setting puts a reference into the calling thread's slot and a
 * successful get moves it out, so ownership is followed through reference counts. The slot
 * outlives a single test, so what one test leaves on the main thread is there when the next
 * begins.
 */
#include "platform/com/ErrorInfo.h"

#include "platform/com/Bstr.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace error_info_test {

namespace {
ComPtr<IErrorInfo> MakeErrorInfo(const std::u16string& description) {
    ComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(create.ReleaseAndGetAddressOf()), S_OK);
    // SetDescription takes a pointer to non-const characters, so it gets a local copy instead of
    // the const parameter.
    std::u16string text = description;
    create->SetDescription(text.data());
    ComPtr<IErrorInfo> info;
    EXPECT_EQ(create.As(info), S_OK);
    return info;
}

std::u16string DescriptionOf(IErrorInfo* info) {
    // The Bstr owns the string that GetDescription allocates; the return value is copied out
    // before it is freed.
    vlm::Bstr text;
    EXPECT_EQ(info->GetDescription(text.ReleaseAndGetAddressOf()), S_OK);
    return std::u16string(text.View());
}

// Release returns the count after the extra reference is gone, so the result is what the others
// hold. It means something only while no other thread touches the object.
ULONG RefCount(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

// Empties the calling thread's slot as a side effect: S_OK comes with the object, S_FALSE with
// null.
ComPtr<IErrorInfo> TakeErrorInfo(HRESULT expected) {
    ComPtr<IErrorInfo> info;
    EXPECT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), expected);
    return info;
}

TEST(ErrorInfo, ObjectKeepsWhatWasSetAndStartsEmpty) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(create.As(info), S_OK);

    GUID guid{};
    vlm::Bstr source, description, helpFile;
    // Starts at a value other than zero so that the zero checked below must have been written by
    // the getter.
    DWORD context = 99;
    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, GUID_NULL);
    EXPECT_EQ(info->GetSource(source.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(source.Get(), nullptr);
    EXPECT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 0u);

    constexpr IID someIid = MakeGuid("6B1E0004-5A51-4C1B-9E0E-7E11A1000001");
    std::u16string sourceText = u"Velmora.Rule", descriptionText = u"bad r\u00e8gle", helpText = u"rules.hlp";
    EXPECT_EQ(create->SetGUID(someIid), S_OK);
    EXPECT_EQ(create->SetSource(sourceText.data()), S_OK);
    EXPECT_EQ(create->SetDescription(descriptionText.data()), S_OK);
    EXPECT_EQ(create->SetHelpFile(helpText.data()), S_OK);
    EXPECT_EQ(create->SetHelpContext(42), S_OK);
    sourceText[0] = u'X'; // the object keeps its own copy

    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, someIid);
    EXPECT_EQ(info->GetSource(source.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(source.View(), u"Velmora.Rule");
    EXPECT_EQ(info->GetDescription(description.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(description.View(), u"bad r\u00e8gle");
    EXPECT_EQ(info->GetHelpFile(helpFile.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(helpFile.View(), u"rules.hlp");
    EXPECT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 42u);

    // A null source takes the object back to a null BSTR, the same state a new object reports.
    EXPECT_EQ(create->SetSource(nullptr), S_OK);
    EXPECT_EQ(info->GetSource(source.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(source.Get(), nullptr);
}

TEST(ErrorInfo, NullOutParametersAreRejected) {
    EXPECT_EQ(CreateErrorInfo(nullptr), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
    ComPtr<IErrorInfo> info = MakeErrorInfo(u"x");
    EXPECT_EQ(info->GetGUID(nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetSource(nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetDescription(nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetHelpFile(nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetHelpContext(nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, GetHandsTheObjectOverAndClearsTheSlot) {
    SetErrorInfo(0, nullptr); // tests run before this one on the same thread may have left one
    EXPECT_EQ(TakeErrorInfo(S_FALSE), nullptr);

    ComPtr<IErrorInfo> first = MakeErrorInfo(u"first");
    ComPtr<IErrorInfo> second = MakeErrorInfo(u"second");
    EXPECT_EQ(SetErrorInfo(0, first.Get()), S_OK);
    // One reference is held by first and one by the slot, which gives 2.
    EXPECT_EQ(RefCount(first.Get()), 2u);
    EXPECT_EQ(SetErrorInfo(0, second.Get()), S_OK);
    EXPECT_EQ(RefCount(first.Get()), 1u) << "a replaced object is released";

    ComPtr<IErrorInfo> taken = TakeErrorInfo(S_OK);
    EXPECT_EQ(taken, second);
    // The two are second and taken. Had the slot kept its own reference, this would read 3.
    EXPECT_EQ(RefCount(second.Get()), 2u) << "the slot's reference went to the caller";
    EXPECT_EQ(TakeErrorInfo(S_FALSE), nullptr);

    EXPECT_EQ(SetErrorInfo(0, first.Get()), S_OK);
    EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_EQ(RefCount(first.Get()), 1u);
    EXPECT_EQ(TakeErrorInfo(S_FALSE), nullptr);
}

TEST(ErrorInfo, EachThreadHasItsOwnSlot) {
    ComPtr<IErrorInfo> mine = MakeErrorInfo(u"main");
    // Set before the threads start, so a slot shared between threads would show up in their first
    // get.
    SetErrorInfo(0, mine.Get());
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    // Sized up front with one element per thread, so the threads write to different elements and
    // need no lock.
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            ComPtr<IErrorInfo> none;
            mismatches[t] += GetErrorInfo(0, none.ReleaseAndGetAddressOf()) != S_FALSE;
            for (int i = 0; i < 200; ++i) {
                // For t = 2 and i = 13 this gives "thread C 3", so the text tells both the thread
                // and neighbouring rounds apart.
                std::u16string text = u"thread " + std::u16string(1, char16_t(u'A' + t)) + u" " +
                                      std::u16string(1, char16_t(u'0' + i % 10));
                // The temporary ComPtr ends with this statement, leaving the slot's reference as
                // the one that keeps the object alive until the get.
                SetErrorInfo(0, MakeErrorInfo(text).Get());
                ComPtr<IErrorInfo> back;
                GetErrorInfo(0, back.ReleaseAndGetAddressOf());
                mismatches[t] += !back || DescriptionOf(back.Get()) != text;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Read after the joins, when no thread can still be writing its counter.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    EXPECT_EQ(TakeErrorInfo(S_OK), mine);
}

TEST(ErrorInfo, ThreadExitReleasesAnObjectNobodyTook) {
    ComPtr<IErrorInfo> info = MakeErrorInfo(u"left behind");
    // join returns once the thread has ended and its slot has been cleaned up, so the count of 1
    // below is info alone.
    std::thread([&] { SetErrorInfo(0, info.Get()); }).join();
    EXPECT_EQ(RefCount(info.Get()), 1u);
    EXPECT_EQ(TakeErrorInfo(S_FALSE), nullptr);
}
} // namespace

} // namespace error_info_test
