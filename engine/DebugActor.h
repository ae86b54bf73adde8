// CKVBDebugActor (coclass KVBDebugActor, "Debug Alert"): an actor that, when the rule reaches it,
// shows its text in a message box, writes it to the host's log or plays it as a sound file. The text
// (descriptor String) may hold "<%name%>" placeholders, filled from the script variables of those names.
//
// Descriptor Flags: bits 0-3 the action (0 message box, 1 write to the log, 2 play a sound file,
// other values nothing);
// bits 4-7 the type: 1 information, 2 warning, 3 error, anything else none, giving the box's icon
// and the log type:
//
// | type | icon                | log type |
// | none | 0                   | 0        |
// | 1    | MB_ICONINFORMATION  | 0        |
// | 2    | MB_ICONWARNING      | 1        |
// | 3    | MB_ICONERROR        | 2        |
//
// GenerateScript collects the text's placeholder names and declares, for each in name order that is
// a script identifier (KVBDeclareScriptCall), the script call "K.Execute2("name",name);" with its
// variable, then writes "K.Execute(this);" (with "Retval = " before it when Safe is not 0) and
// registers the actor as its script item K. Execute2 keeps the variable's text under its name (only
// a string value under a name that is a script identifier, the only names GenerateScript declares;
// *pVal 1 when kept, else 0), replacing an earlier one for the life of the actor. Execute fills the
// placeholders from what Execute2 kept (others expand to nothing) and acts: a box without owner
// captioned "VLM Debug Alert" with at most the text's first 4095 bytes, or KVBLogMessage without
// debugger, the descriptor's RenderTitle as source and the type's log type. Execute answers *pVal 1
// and S_OK always. The box goes through MessageBoxA, which never blocks a process without a user.
//
// Action 2 plays the text's first line (up to a CR or LF) as a sound file, synchronously through
// PlaySoundA on the system's default sound device (platform/win32/SoundFile.h); when it cannot be
// played (no such file, not a sound, no device), the four-line report "Filename: ", "Current
// directory: ", "Error string: " ("Generic Error" when the system has no text), "Error code: " goes
// with log type 2 to the attached debugger and, when one is attached, to the host's logger as well, and
// the message counts a failed component (FailureTally.h), although the alert's result stays 1. A sound
// longer than SoundFile.h's kMaxSoundSeconds plays that far, and the line "Sound cut at 300 seconds, its
// limit: " and the file goes the same ways with log type 1.
//
// Configure shows the "Debug Alert" sheet (resizable, its size kept as "DebugAlertDialog") with the
// General page (ActorConfigDialog.h) over Flags and String; on OK both are written back and *flags
// becomes 1, else 0. Without a descriptor it changes nothing.
#pragma once

#include "framework/layers/ActorImpl.h"
#include "framework/layers/CommandIds.h"
#include "framework/registration/Categories.h"
#include "framework/variables/Placeholders.h"

#include <string>

inline constexpr CLSID CLSID_KVBDebugActor = MakeGuid("7BF95EC2-32BA-444F-920B-5F8B508AAEAC");

inline constexpr KVBComponentRegistration KVBDebugActorRegistration{
    "Components.KVBDebugActor.1", "Components.KVBDebugActor", "DebugActor Class", KVBCategoryActors,
    "DebugAlert"};

class CKVBDebugActor final
    : public CKVBActorImpl<CKVBDebugActor, CLSID_KVBDebugActor, 229, KVBCommandId(KVBCommandGroup::Actors, 0),
                           KVBDebugActorRegistration> {
public:
    static constexpr const char* helpPage = "DebugAlert";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT Execute(IDispatch* pValue, LONG* pVal) override;
    HRESULT Execute2(VARIANT val1, IDispatch* pValue, LONG* pVal) override;
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    void PlaySoundFile(const std::string& text);

    KVBVariableMap values_;
    KVBVariableMap names_;
};
