// The automation object of the Sendwick program as its driver (SendwickProcessor.h) calls it: a dual
// interface whose own slots follow IDispatch's in the order below. The program composes and delivers
// the message; it lives outside the system and is reached only by class id.
#pragma once

#include "platform/com/Dispatch.h"

inline constexpr CLSID CLSID_SendwickMailer = MakeGuid("BB70F265-0374-4E96-BD07-F8C536EDEDFA");

// Why the last Send failed (get_ErrorCode); any other code is an unknown error.
inline constexpr LONG kKVBSendwickInvalidSender = 1;
inline constexpr LONG kKVBSendwickInvalidRecipient = 2;
inline constexpr LONG kKVBSendwickFileError = 3;
inline constexpr LONG kKVBSendwickNoMemory = 4;

struct ISendwickMailer : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("C6B901B5-7B3C-4E90-91DE-DEEDB5EC6C36");
    // Extra header lines.
    virtual HRESULT put_Kludges(BSTR lines) = 0;
    // The sender's address.
    virtual HRESULT put_Email(BSTR address) = 0;
    virtual HRESULT put_To(BSTR recipients) = 0;
    virtual HRESULT put_Subject(BSTR subject) = 0;
    virtual HRESULT put_Body(BSTR body) = 0;
    // 0 (S_OK) when the message was sent; any other value, S_FALSE included, when it was not.
    virtual HRESULT Send() = 0;
    // Not called by the driver.
    virtual HRESULT Clear() = 0;
    virtual HRESULT get_ErrorCode(LONG* code) = 0;

protected:
    ~ISendwickMailer() = default;
};
