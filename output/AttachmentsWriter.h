// CKVBAttachProcessor (coclass KVBAttachProcessor, "Attachments Writer"): writes every attachment of
// the current message (MessageAttachments.h: the MIME library's list, then unnamed parts and enclosed
// messages with their own attachments), decoded by the MIME library, into a file whose folder and name it
// composes from its settings, and hands the paths to script variables: line i of "OutputVariables" names the
// variable of attachment i, "StoreName" the variable that receives every path, each followed by CR LF.
//
// Path: the base folder "OutputDirName", a sub-directory ("DirPrefix", then as checked the date by
// "DirDate", the time by "DirTime" and a random identifier of "DirID" characters, composed once per
// run), then "FilePrefix" and the file name: the attachment's stem, its own date, time and identifier
// (drawn for each file) and its extension (AttachmentNaming.h). The three texts may hold placeholders.
//
// Attachment names are outside input and are made one safe path component first, so a file never
// lands outside its folder. A path that an earlier attachment of the same run took gets " (1)", " (2)"
// ... before its extension, and so does a name that a symbolic link, another non-file, a file with other
// hard links or a file of another user holds; a file left by an earlier run is written over, with a warning
// that names it. From the folder in which a value filled as a name first stands, folders are opened
// without following links (OutputFolder.h): a link there fails every file of that folder, with one report.
// The path reported is the one written. An attachment that has no variable to report to is not written, and
// one log line under the RenderTitle says how many of the message's were not. A
// file that cannot be opened or written whole is reported under the RenderTitle to the debugger and the
// host's logger, a partly written one removed, and the run goes on; such an attachment reaches no variable.
//
// Result 1, and the trace's "Status" "Succeeded", when there was a message and every attachment was
// written (a message without attachments included); otherwise 0 and "Failed". Execute answers S_OK.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"

#include <string>

struct KVBAttachmentRun;
struct KVBMessageAttachment;

inline constexpr CLSID CLSID_KVBAttachProcessor = MakeGuid("AFF1BAAD-B8DB-4AFF-94D8-0D5705AE27B0");

inline constexpr KVBComponentRegistration KVBAttachProcessorRegistration{
    "Components.KVBAttachProcessor.1", "Components.KVBAttachProcessor", "KVBAttachProcessor Class",
    KVBCategoryProcessors, "AttachmentsWriter"};

inline constexpr int IDI_KVB_ATTACHMENTS_WRITER = 273;

class CKVBAttachProcessor final
    : public CKVBProcessorVariableImpl2<
          CKVBAttachProcessor, CLSID_KVBAttachProcessor, IDI_KVB_ATTACHMENTS_WRITER,
          KVBCommandId(KVBCommandGroup::Processors, 13), KVBAttachProcessorRegistration> {
public:
    static constexpr const char* helpPage = "AttachmentsWriter";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The lines of OutputVariables (empty ones kept), then StoreName when it is not empty.
    HRESULT GetVariableCount(LONG* count) override;
    // The sheet "Attachments Writer" (AttachmentsWriterConfig.h); *flags 1 after OK, else 0.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    bool Run() override;
    // Writes one attachment of the run; whether it was written and reported.
    bool WriteAttachment(KVBAttachmentRun& run, const KVBMessageAttachment& attachment);
    LONG CustomNumber(const char* name);
};
