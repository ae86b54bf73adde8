// CKVBMessageActor (coclass KVBMessageActor, "Message Actor"): asks the mail source the message came
// from to act on it in its store. Its fragment is one call of the message object:
//   [Retval = ]message.DoVerb(ACTION[,"FOLDER"]);
// "Retval = " while Safe is set; ACTION is "ActorAction" (a long, 0 when missing); the folder argument,
// "ActorFolderID" (a folder's entry identifier as hex text), is written for the actions below 3 (Move,
// Copy, Delete; negative numbers too) as a script string literal, so a stored text holding a quote, a
// backslash or a line break stays one argument. Only the MAPI message-store source acts on the verbs.
//
// Configure shows page 1112 (MessageActorConfig.h): the host's accounts that support message actions,
// the action and, for Move and Copy, the target folder picked in the MAPI folder dialog. After OK it
// stores "ActorFolder", "ActorFolderID", "ActorAction" and the account's name (the descriptor's String).
#pragma once

#include "framework/layers/ActorImpl.h"
#include "framework/layers/CommandIds.h"
#include "framework/registration/Categories.h"

#include <string>

inline constexpr CLSID CLSID_KVBMessageActor = MakeGuid("B6C136B0-F18F-4ACF-8264-5BE7632C750A");

inline constexpr KVBComponentRegistration KVBMessageActorRegistration{
    "components.KVBMessageActor.1", "components.KVBMessageActor", "MessageActor Class", KVBCategoryActors,
    "MessageActor"};

// The actions of "ActorAction", in the order of the page's list; those below this one take a folder.
inline constexpr LONG kKVBMessageActionsWithFolder = 3;

class CKVBMessageActor final
    : public CKVBActorImpl<CKVBMessageActor, CLSID_KVBMessageActor, 300,
                           KVBCommandId(KVBCommandGroup::Actors, 4), KVBMessageActorRegistration> {
public:
    static constexpr const char* helpPage = "MessageActor";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT Configure(IUnknown* context, LONG* flags) override;
    HRESULT Execute(IDispatch* value, LONG* result) override;
};

// The fragment for these settings (ANSI text, no line end).
std::string KVBMessageActorFragment(bool safe, LONG action, const std::string& folderId);
