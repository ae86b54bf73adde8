// CKVBNotePagerSender (coclass KVBNotePagerSender, "NotePage Sender"): hands a page to the NotePager
// paging program by writing a note file (NoteDelivery.h) into the polling directory its registry key
// names: HKEY_LOCAL_MACHINE\SOFTWARE\NotePage\Transfer, string "PollingDirectory".
//
// Custom properties: "Recipient", "Sender" and "Message" (texts with placeholders); the line breaks of
// Recipient and Sender become blanks, since the note's first two lines are theirs. Without the key or
// its value the run writes nothing and logs one line naming them with the system's reason. A note file
// that cannot be written is reported with the system's error text under the render title; one that
// cannot be moved is removed and reported with the polling directory and the reason under "Note Pager".
// Result 1 once the note is in the polling directory; Execute answers S_OK.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"

#include <string>

inline constexpr CLSID CLSID_KVBNotePagerSender = MakeGuid("2623FB19-E5B1-4472-915B-8204A1784BD0");

inline constexpr KVBComponentRegistration KVBNotePagerSenderRegistration{
    "components.KVBNotePagerSender.1", "components.KVBNotePagerSender", "KVBNotePagerSender Class",
    KVBCategoryExternalComponents, "NotePager"};

// The paging program's key under HKEY_LOCAL_MACHINE, and its lists of groups and recipients.
inline constexpr const char* kKVBNotePagerKey = "SOFTWARE\\NotePage\\Transfer";

class CKVBNotePagerSender final
    : public CKVBProcessorImpl2<CKVBNotePagerSender, CLSID_KVBNotePagerSender, 315,
                                KVBCommandId(KVBCommandGroup::ExternalComponents, 4),
                                KVBNotePagerSenderRegistration> {
public:
    static constexpr const char* helpPage = "ExternalNotepage";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    bool Run() override;
    void LogRunFailure(const std::string& text) override;
    // An error under "Note Pager", to the debugger and to the host's logger.
    void Report(const std::string& text);
};
