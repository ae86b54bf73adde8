/*
 * Writes a filled template to a file, either a named one or a new uniquely named one in a folder.
 * GenerateScript declares the placeholders in variables_, and Run later fills the path and texts
 * from them. Run then goes strictly in order: fill all texts, prepare the folder, open the file,
 * write the header if the file is new, write the text, close, and publish the unique path. The
 * first failing step is reported and ends the run.
 */
#include "output/FileWriter.h"

#include "framework/host/DebugOutput.h"
#include "framework/host/SystemErrorReport.h"
#include "framework/host/TraceFile.h"
#include "framework/variables/PathFill.h"
#include "framework/variables/ValueExchange.h"
#include "output/ComponentFailureLog.h"
#include "output/OutputFile.h"
#include "output/OutputFolder.h"
#include "output/OutputPath.h"
#include "output/TemplateText.h"

HRESULT CKVBFileLineProcessor::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "File Writer", "FileWriter", KVBCategoryProcessors, 1, 0);
}

HRESULT CKVBFileLineProcessor::GenerateScript(IKVBScriptEngine* engine, LONG) {
    variables_.RemoveAll();
    // Placeholders come from the text, the new file template and the file name; Prefix and
    // Extension are used as typed, so they declare none.
    KVBCollectVariables(KVBAnsiText(customString_.Get()).c_str(), variables_);
    KVBCollectVariables(CustomText("NewTemplate").c_str(), variables_);
    KVBCollectVariables(KVBDescriptorText(Descriptor(), &IKVBComponent::get_String).c_str(), variables_);
    const std::string output = CustomText("Output");
    if (!output.empty())
        variables_.Insert(output.c_str(), nullptr);
    return WriteProcessorScript(engine, MessageArgument::None);
}

HRESULT CKVBFileLineProcessor::GetVariableCount(LONG* count) {
    variableNames_.clear();
    if (std::string output = CustomText("Output"); !output.empty())
        variableNames_.push_back(std::move(output));
    if (count)
        *count = static_cast<LONG>(variableNames_.size());
    return S_OK;
}

bool CKVBFileLineProcessor::Run() {
    IKVBComponent* descriptor = Descriptor();
    if (!descriptor)
        return false;
    LONG flags = 0;
    descriptor->get_Flags(&flags);
    const bool unique = (flags & kKVBFileWriterUniqueNames) != 0;
    // Without the append bit the mode is Overwrite, whether or not 0x400 is set. With flags 0x300
    // the mode goes unused, because CreateUnique takes none.
    const KVBWriteMode mode = (flags & kKVBFileWriterAppend) ? KVBWriteMode::Append : KVBWriteMode::Overwrite;

    std::string path, header, text;
    // Stays npos when no value from the message names a part of the path; otherwise it is an
    // offset into path.
    std::size_t valueFrom = std::string::npos;
    const std::string stored = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
    if (!KVBFillPathSetting(stored, variables_, path, kKVBMaxPathText, KVBPathSetting::Whole, &valueFrom)) {
        KVBLogComponentFailure(Debugger(), descriptor,
                               KVBTemplateTooLargeText("The file name", kKVBMaxPathText));
        return false;
    }
    // The header is expanded even if the file turns out to exist, so an oversized new file
    // template fails such a run too.
    if (!KVBExpandTemplate(CustomText("NewTemplate"), variables_, header) ||
        !KVBExpandTemplate(KVBAnsiText(customString_.Get()), variables_, text)) {
        KVBLogComponentFailure(Debugger(), descriptor,
                               KVBTemplateTooLargeText(("The text for " + path).c_str()));
        return false;
    }

    vlm::Bstr title;
    descriptor->get_RenderTitle(title.ReleaseAndGetAddressOf());
    if (KVBHasDriveLetter(path)) {
        KVBReportSystemError(Debugger(), title.Get(), path, ERROR_INVALID_DRIVE);
        return false;
    }
    // The separators change, the length does not: valueFrom still points into path.
    path = KVBOutputPath(path);
    // With Unique Names an empty folder forms no file name: the open of the empty path fails.
    const bool inFolder = unique && !path.empty();
    // With Unique Names the whole path is the folder: "out/day" means new files inside day.
    // Otherwise "out/day" is split, and day is the file.
    const std::string folderPath = inFolder ? KVBFolderWithSeparator(path) : KVBSplitFilePath(path).folder;
    // Where a value from the message names a folder or the file, the folders from there on and the file
    // are opened without following links (OutputFolder.h).
    KVBOutputFolder folder;
    // A null pointer here selects the ordinary open in both calls below.
    const KVBOutputFolder* valueNamed = valueFrom != std::string::npos ? &folder : nullptr;
    bool folderOpened = true;
    if (valueNamed)
        folderOpened = folder.Open(folderPath, valueFrom);
    else
        KVBEnsureFileDirectory(inFolder ? folderPath.c_str() : path.c_str());
    KVBOutputFile file;
    bool opened = false;
    if (folderOpened && inFolder) {
        std::string extension = CustomText("Extension");
        if (extension.empty())
            extension = ".txt";
        opened = file.CreateUnique(folderPath, CustomText("Prefix").c_str(), extension.c_str(), valueNamed);
    } else if (folderOpened) {
        opened = file.Open(path, mode, valueNamed);
    }

    // Traced before the results are checked, so a failed open also shows its file name and flags.
    // When the folder failed, no open was tried and file has no path to show, hence the plain
    // path.
    if (Debugger()) {
        TraceIdentity();
        WriteDebugLine("Action", "Write to file", nullptr);
        WriteDebugLine("Output file name", folderOpened ? file.Path().c_str() : path.c_str(), nullptr);
        const std::string shown = std::string((flags & kKVBFileWriterAppend) ? "Append " : "") +
                                  ((flags & kKVBFileWriterOverwrite) ? "Overwrite " : "");
        WriteDebugLine("Flags", shown.c_str(), nullptr);
    }

    // The folder's failure is tested first, because opened is false then as well, but the error is
    // held by folder and not by file.
    if (!folderOpened) {
        KVBReportFileError(Debugger(), title.Get(), path, folder.ErrorString(), folder.Error());
        return false;
    }
    if (!opened) {
        KVBReportFileError(Debugger(), title.Get(), file.Path(), file.ErrorString(), file.Error());
        return false;
    }
    // Only a file created by this run gets the header; appending to an existing one adds the text
    // alone.
    if (file.Created()) {
        if (!file.Write(header)) {
            KVBReportSystemError(Debugger(), title.Get(), file.Path(), file.Error());
            return false;
        }
        KVBWriteDebugLogLines(Debugger(), "Write new file data", header.c_str(), nullptr);
    }
    // Close counts as part of the write, since an error may surface only then; success is not
    // reported before it.
    if (!file.Write(text) || !file.Close()) {
        KVBReportSystemError(Debugger(), title.Get(), file.Path(), file.Error());
        return false;
    }
    KVBWriteDebugLogLines(Debugger(), "Write data", text.c_str(), nullptr);

    if (unique) {
        const std::string output = CustomText("Output");
        vlm::Variant value(std::u16string_view(vlm::AnsiToWide(file.Path())));
        // Lookup finds the entry that GenerateScript inserted for Output; with no entry the path
        // is only traced.
        if (const ComPtr<IDispatch> variable = variables_.Lookup(output.c_str()))
            PutVariableValueEx(variable.Get(), value.Get());
        WriteDebugLine("Setup variable", output.c_str(), nullptr);
        WriteDebugLine("Variable data", file.Path().c_str(), nullptr);
    }
    return true;
}
