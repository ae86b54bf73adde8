// CKVBFileLineProcessor (coclass KVBFileLineProcessor, "File Writer"): writes its template, with its
// placeholders filled, into a file on every run. The descriptor's String is the file's path (with
// Unique Names the folder that receives a new file per run), Flags 0x100 Unique Names, 0x200 Append To
// File (else an existing file is cut to length 0). Custom properties: "Prefix" and "Extension" (used as
// typed; empty Extension is ".txt") of unique names, "NewTemplate", written first when the run creates
// the file, and "Output", the variable that receives the path of a unique file.
//
// Every text is filled (TemplateText.h) before the file is touched: a text over the limit fails the run
// with a log line and leaves the file as it was. A file error fails the run with the system-error report
// (SystemErrorReport.h); bytes already written stay. A name held by a folder, a pipe or a device fails
// with an error string that says so. Result 1 when the text was written, else 0; Execute answers S_OK.
// Paths are opened as KVBOutputPath gives them, and the Output variable receives that form.
//
// From the folder in which a value filled as a name first stands (PathFill.h), every folder and the file
// are opened without following a symbolic link (OutputFolder.h), and an existing file there with other
// hard links or of another user is refused rather than written through: a fixed name has no numbered
// name to turn to. Each such refusal is one report.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"

inline constexpr CLSID CLSID_KVBFileLineProcessor = MakeGuid("6A1A0927-365C-4283-9D15-F449B919A9C3");

inline constexpr KVBComponentRegistration KVBFileLineProcessorRegistration{
    "Components.KVBFileLineProcessor.1", "Components.KVBFileLineProcessor", "KVBFileLineProcessor Class",
    KVBCategoryProcessors, "FileWriter"};

inline constexpr LONG kKVBFileWriterUniqueNames = 0x100;
inline constexpr LONG kKVBFileWriterAppend = 0x200;
inline constexpr LONG kKVBFileWriterOverwrite = 0x400;

class CKVBFileLineProcessor final
    : public CKVBProcessorVariableImpl2<CKVBFileLineProcessor, CLSID_KVBFileLineProcessor, 254,
                                        KVBCommandId(KVBCommandGroup::Processors, 2),
                                        KVBFileLineProcessorRegistration> {
public:
    static constexpr const char* helpPage = "FileWriter";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The Output name when it is not empty.
    HRESULT GetVariableCount(LONG* count) override;
    // The sheet "File Writer" (FileWriterConfig.h); *flags 1 after OK, else 0.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    bool Run() override;
};
