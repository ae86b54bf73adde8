// Stand-ins for the sibling programs, served in-process under the programs' class ids while a test
// holds their ScopedClass: each answers its interface in the programs' slot order and does what the
// test's script says (its answers, failures and states), noting every call it receives. A clock that
// moves only when the driver sleeps keeps every wait instant.
#pragma once

#include "framework/tests/TextTestObjects.h"
#include "platform/atl/ComClass.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"
#include "senders/CheckvaneProgram.h"
#include "senders/LocatorPrograms.h"
#include "senders/PollClock.h"
#include "senders/SendwickProgram.h"

#include <map>
#include <string>
#include <vector>

// Time passes only in Sleep.
class FakePollClock final : public KVBPollClock {
public:
    std::uint64_t Milliseconds() override { return now; }
    void Sleep(std::uint32_t milliseconds) override {
        now += milliseconds;
        ++sleeps;
    }

    // Not 0, so that a driver counting from it cannot take 0 for "not started".
    std::uint64_t now = 5'000'000;
    int sleeps = 0;
};

// What a stand-in answers. States are read in turn, the last one over and over; a failure code for the
// n-th read (counted from 0) fails that read.
struct ProgramScript {
    std::vector<LONG> states{3};
    std::map<int, HRESULT> stateFailures;
    // Texts of the fields by name; a missing one answers S_OK with no text.
    std::map<std::string, std::string> texts;
    std::map<std::string, HRESULT> failures;
    // Sendwick: Send's result and the error code.
    HRESULT sendResult = S_OK;
    LONG errorCode = 0;
    // Every call, as "name" or "name|argument".
    std::vector<std::string> calls;
    int stateReads = 0;

    static ProgramScript& Current() {
        static ProgramScript script;
        return script;
    }
};

namespace program_fakes {

inline std::string Ansi(BSTR text) {
    return text ? vlm::WideToAnsi(std::u16string_view(text, SysStringLen(text))) : "(null)";
}

inline HRESULT Put(const char* name, BSTR text) {
    ProgramScript& script = ProgramScript::Current();
    script.calls.push_back(std::string(name) + "|" + Ansi(text));
    const auto failure = script.failures.find(name);
    return failure == script.failures.end() ? S_OK : failure->second;
}

inline HRESULT Get(const char* name, BSTR* text) {
    ProgramScript& script = ProgramScript::Current();
    script.calls.push_back(name);
    if (const auto failure = script.failures.find(name); failure != script.failures.end())
        return failure->second;
    const auto found = script.texts.find(name);
    if (found != script.texts.end())
        *text = SysAllocString(vlm::AnsiToWide(found->second).c_str());
    return S_OK;
}

inline HRESULT State(LONG* state) {
    ProgramScript& script = ProgramScript::Current();
    script.calls.push_back("state");
    const int read = script.stateReads++;
    if (const auto failure = script.stateFailures.find(read); failure != script.stateFailures.end())
        return failure->second;
    const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(read), script.states.size() - 1);
    *state = script.states[index];
    return S_OK;
}

// IDispatch is not what the drivers call: they go through the slots.
template <class I> class ProgramDispatch : public I {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

} // namespace program_fakes

class FakeFindrel final : public vlm::ComClass<FakeFindrel, program_fakes::ProgramDispatch<IFindrelLocator>> {
public:
    HRESULT get_Email(BSTR* text) override { return program_fakes::Get("get_Email", text); }
    HRESULT put_Email(BSTR text) override { return program_fakes::Put("put_Email", text); }
    HRESULT get_Result(BSTR* text) override { return program_fakes::Get("Result", text); }
    HRESULT get_Status(LONG* state) override { return program_fakes::State(state); }
    HRESULT get_Country(BSTR* text) override { return program_fakes::Get("Country", text); }
    HRESULT get_Code(BSTR* text) override { return program_fakes::Get("Code", text); }
    HRESULT get_Owner(BSTR* text) override { return program_fakes::Get("Owner", text); }
    HRESULT get_Address(BSTR* text) override { return program_fakes::Get("Address", text); }
    HRESULT get_Info(BSTR* text) override { return program_fakes::Get("Info", text); }
    HRESULT get_State(BSTR* text) override { return program_fakes::Get("State", text); }
};

class FakeQuorrim final : public vlm::ComClass<FakeQuorrim, program_fakes::ProgramDispatch<IQuorrimLocator>> {
public:
    HRESULT get_Host(BSTR* text) override { return program_fakes::Get("get_Host", text); }
    HRESULT put_Host(BSTR text) override { return program_fakes::Put("put_Host", text); }
    HRESULT get_Result(BSTR* text) override { return program_fakes::Get("Result", text); }
    HRESULT get_Status(LONG* state) override { return program_fakes::State(state); }
    HRESULT get_Country(BSTR* text) override { return program_fakes::Get("Country", text); }
    HRESULT get_Code(BSTR* text) override { return program_fakes::Get("Code", text); }
    HRESULT get_IP(BSTR* text) override { return program_fakes::Get("IP", text); }
    HRESULT get_Info(BSTR* text) override { return program_fakes::Get("Info", text); }
    HRESULT get_State(BSTR* text) override { return program_fakes::Get("State", text); }
};

class FakeSendwick final
    : public vlm::ComClass<FakeSendwick, program_fakes::ProgramDispatch<ISendwickMailer>> {
public:
    HRESULT put_Kludges(BSTR text) override { return program_fakes::Put("put_Kludges", text); }
    HRESULT put_Email(BSTR text) override { return program_fakes::Put("put_Email", text); }
    HRESULT put_To(BSTR text) override { return program_fakes::Put("put_To", text); }
    HRESULT put_Subject(BSTR text) override { return program_fakes::Put("put_Subject", text); }
    HRESULT put_Body(BSTR text) override { return program_fakes::Put("put_Body", text); }
    HRESULT Send() override {
        ProgramScript::Current().calls.push_back("Send");
        return ProgramScript::Current().sendResult;
    }
    HRESULT Clear() override {
        ProgramScript::Current().calls.push_back("Clear");
        return S_OK;
    }
    HRESULT get_ErrorCode(LONG* code) override {
        ProgramScript& script = ProgramScript::Current();
        script.calls.push_back("get_ErrorCode");
        if (const auto failure = script.failures.find("get_ErrorCode"); failure != script.failures.end())
            return failure->second;
        *code = script.errorCode;
        return S_OK;
    }
};

class FakeCheckvane final
    : public vlm::ComClass<FakeCheckvane, program_fakes::ProgramDispatch<ICheckvaneVerifier>> {
public:
    HRESULT put_Email(BSTR text) override { return program_fakes::Put("put_Email", text); }
    HRESULT get_Email(BSTR* text) override { return program_fakes::Get("get_Email", text); }
    HRESULT get_State(LONG* state) override { return program_fakes::State(state); }
    HRESULT get_Progress(LONG*) override { return E_NOTIMPL; }
    HRESULT Cancel() override { return E_NOTIMPL; }
    HRESULT get_Result(BSTR* text) override { return program_fakes::Get("Result", text); }
    HRESULT get_Log(BSTR* text) override { return program_fakes::Get("Log", text); }
    HRESULT get_Comment(BSTR* text) override { return program_fakes::Get("Comment", text); }
};

// An object that answers IDispatch only: a program whose object lacks the interface.
class FakeBareProgram final : public vlm::ComClass<FakeBareProgram, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};
