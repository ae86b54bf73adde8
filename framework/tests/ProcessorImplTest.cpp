// The processors' one Execute: whatever Run answers or throws is one log line at most, one "Status"
// line, one failure count and result 1/0, and nothing leaves Execute.
#include "framework/interfaces/LogTypes.h"
#include "framework/tests/ComponentLayerClasses.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/tests/TestDebuggerBase.h"
#include "platform/win32/FailureTally.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace processor_impl_test {

inline constexpr CLSID CLSID_RunTestProcessor = MakeGuid("7A3E0C10-2B4D-4E6F-8091-A2B3C4D5E609");

// A processor whose Run is the test's, with or without the closing "Status" line.
template <bool status>
class CKVBRunTestProcessorOf final
    : public CKVBProcessorImpl2<CKVBRunTestProcessorOf<status>, CLSID_RunTestProcessor, 243,
                                KVBCommandId(KVBCommandGroup::Processors, 4), kLayerTestRegistration>,
      public LayerTestDefaults<CKVBRunTestProcessorOf<status>> {
public:
    static constexpr const char* helpPage = "RunTestProcessor";
    static constexpr const char* title = "Run Test Processor";
    static constexpr const char* internalName = "RunTestProcessor";
    static constexpr LONG category = KVBCategoryProcessors;
    static constexpr const char16_t* call = u"Execute()";
    // Exposes the template argument so that ExpectEveryOutcome can tell, for either variant,
    // whether to expect the closing line.
    static constexpr bool tracesStatus = status;
    using LayerTestDefaults<CKVBRunTestProcessorOf<status>>::SetupDescriptor;

    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) override { return this->WriteScript(engine); }

    // Must be set before Execute. An empty std::function throws std::bad_function_call when
    // called, so a forgotten assignment would look like a failing run.
    std::function<bool()> run;

private:
    bool Run() override { return run(); }
};

using CKVBRunTestProcessor = CKVBRunTestProcessorOf<true>;

class CKVBRunTestDebugger final : public TestDebuggerBase<CKVBRunTestDebugger> {
public:
    // Copies the text at once, because the BSTR belongs to the caller and may be freed after the
    // call returns.
    HRESULT WriteLog(BSTR text, LONG type, VARIANT*) override {
        lines.push_back({vlm::test::Wide(text), type});
        return S_OK;
    }

    struct Line {
        std::u16string text;
        LONG type;
        // Lets a test compare whole vectors of lines, so a wrong text, type, order or number of
        // lines fails the same check.
        bool operator==(const Line&) const = default;
    };
    std::vector<Line> lines;
};

struct RunCase {
    const char* name;
    std::function<bool()> run;
    const char16_t* logged; // the error line, null for none
    // Also decides the expected failure count in ExpectEveryOutcome: 1 means no new failure, 0
    // means exactly one.
    LONG result;
};

// A plain false has no error line but still counts as a failure. An exception with a text logs
// that text, and one without falls back to its HRESULT: bad_alloc gives 0x8007000E, and a thrown
// int gives the code of E_FAIL, 0x80004005.
const RunCase kRunCases[] = {
    {"true", [] { return true; }, nullptr, 1},
    {"false", [] { return false; }, nullptr, 0},
    {"bad_alloc", []() -> bool { throw std::bad_alloc(); }, u"HRESULT 0x8007000E", 0},
    {"ComError with a description",
     []() -> bool { throw vlm::ComError(E_ACCESSDENIED, std::string_view("The folder is read-only")); },
     u"The folder is read-only", 0},
    {"ComError without one", []() -> bool { throw vlm::ComError(E_ACCESSDENIED); }, u"HRESULT 0x80070005", 0},
    {"ComError carrying a callee's error object",
     []() -> bool {
         // Leaves an error object on the thread, as a failing COM callee would. ThrowIfFailed then
         // has to pick up its description, so the log shows "The server hung up" and not the bare
         // code of E_FAIL.
         vlm::ReportError(u"Callee", u"The server hung up", E_FAIL);
         vlm::ThrowIfFailed(E_FAIL);
         return true;
     },
     u"The server hung up", 0},
    {"simple error", []() -> bool { ThrowSimpleError("Invalid Port parameter", "70000", E_FAIL); },
     u"Invalid Port parameter: 70000\nError code: 0x80004005", 0},
    {"std::exception", []() -> bool { throw std::length_error("vector too long"); }, u"vector too long", 0},
    {"anything else", []() -> bool { throw 7; }, u"HRESULT 0x80004005", 0},
};

class ProcessorExecute : public testing::Test {
protected:
    vlm::test::ComponentClasses classes;
};

// Every outcome of Run for a processor of class T.
template <class T> void ExpectEveryOutcome() {
    // Each row gets a new processor and a new debugger, so lines logged by one case cannot appear
    // in the next.
    for (const RunCase& c : kRunCases) {
        ComPtr<T> processor;
        ASSERT_EQ(vlm::CreateObject(processor), S_OK) << c.name;
        processor->Descriptor()->put_ScriptName(vlm::Bstr(u"Writer1").Get());
        processor->run = c.run;
        const ComPtr<CKVBRunTestDebugger> debugger =
            AttachNewDebugger<CKVBRunTestDebugger>(processor->ControllingUnknown());
        // Clears the thread's error object first, so that the check at the end of the loop sees
        // only what Execute left behind.
        SetErrorInfo(0, nullptr);

        // The counter keeps running across cases and tests, so only the difference around Execute
        // means anything.
        const std::uint64_t failuresBefore = vlm::ComponentFailureCount();
        // Neither 0 nor 1, so an Execute that never writes the result fails the comparison.
        LONG result = -1;
        EXPECT_EQ(processor->Execute(&result), S_OK) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(vlm::ComponentFailureCount() - failuresBefore, c.result == 1 ? 0u : 1u) << c.name;

        // Built in the order the lines must arrive: the error first, then the status. For
        // bad_alloc with a status that is "HRESULT 0x8007000E" followed by "Status: Failed"; for
        // true without one it stays empty.
        std::vector<CKVBRunTestDebugger::Line> expected;
        if (c.logged)
            expected.push_back({c.logged, kKVBLogError});
        if (T::tracesStatus)
            expected.push_back({c.result == 1 ? u"Status: Succeeded" : u"Status: Failed", kKVBLogPlain});
        EXPECT_EQ(debugger->lines, expected) << c.name;

        ComPtr<IErrorInfo> left;
        // S_FALSE means the thread holds no error object. The case with a callee's error object
        // needs this most, since a leftover would be taken for the description of some later,
        // unrelated failure.
        EXPECT_EQ(GetErrorInfo(0, left.ReleaseAndGetAddressOf()), S_FALSE) << c.name << ": stale error info";
    }
}

TEST_F(ProcessorExecute, EveryOutcomeOfRunIsOneLogLineOneStatusAndOneCount) {
    ExpectEveryOutcome<CKVBRunTestProcessor>();
}

// A class whose run ends without a status line still logs and counts its failures.
TEST_F(ProcessorExecute, AClassWithoutAStatusLineLogsAndCountsAlike) {
    ExpectEveryOutcome<CKVBRunTestProcessorOf<false>>();
}

// With no debugger attached and nowhere to store the result, the count is the one trace of the
// failure that this test can observe.
TEST_F(ProcessorExecute, WithoutADebuggerOrAResultPointerAFailureIsStillCounted) {
    ComPtr<CKVBRunTestProcessor> processor;
    ASSERT_EQ(vlm::CreateObject(processor), S_OK);
    processor->run = []() -> bool { throw std::bad_alloc(); };
    const std::uint64_t failuresBefore = vlm::ComponentFailureCount();
    EXPECT_EQ(processor->Execute(nullptr), S_OK);
    EXPECT_EQ(vlm::ComponentFailureCount() - failuresBefore, 1u);
}

} // namespace processor_impl_test
