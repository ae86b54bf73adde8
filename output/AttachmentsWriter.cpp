#include "output/AttachmentsWriter.h"

#include "framework/host/DebugOutput.h"
#include "framework/host/SystemErrorReport.h"
#include "framework/host/TraceFile.h"
#include "framework/interfaces/DataObjectAccess.h"
#include "framework/interfaces/MimeObjects.h"
#include "framework/text/TextFunctions.h"
#include "framework/text/UniqueNames.h"
#include "framework/variables/PathFill.h"
#include "framework/variables/ValueExchange.h"
#include "output/AttachmentNaming.h"
#include "output/ComponentFailureLog.h"
#include "output/MessageAttachments.h"
#include "output/OutputFile.h"
#include "output/OutputFolder.h"
#include "output/OutputPath.h"
#include "output/TemplateText.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win32/TimeZone.h"
#include "vortane/AttachmentsInterface.h"
#include "vortane/MessagePartInterface.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <vector>

// What one Execute composes once and collects while it writes.
struct KVBAttachmentRun {
    SYSTEMTIME now{};
    // The base folder and the sub-directory, each ending in a separator when not empty, and FilePrefix.
    std::string pathStart;
    KVBNameAdditions fileAdditions;
    std::vector<std::string> variableLines;
    std::size_t nextLine = 0;
    // Attachments not written because no variable would take their paths.
    std::size_t withoutVariable = 0;
    ComPtr<IDispatch> store;
    std::string storeText;
    // The paths this run wrote, so that a repeat is numbered instead of overwriting one.
    std::set<std::string> written;
    // Where in pathStart the first value filled as a name begins; std::string::npos for none.
    std::size_t valueFrom = std::string::npos;
    // The last folder named by a value that was opened, kept for the next file into it; a failed one
    // is reported once.
    std::string folderPath;
    std::unique_ptr<KVBOutputFolder> folder;
};

namespace {

// The attachments of the message's raw text; false when the text or the MIME library is missing.
bool AttachmentsOfMessage(IKVBMessage* message, std::vector<KVBMessageAttachment>& attachments,
                          bool& tooDeep) {
    ComPtr<IDispatch> raw;
    message->get_Message(raw.ReleaseAndGetAddressOf());
    ComPtr<IKVBDataObject> text;
    if (!raw || FAILED(QueryInterfaceTo(raw.Get(), text)))
        return false;
    const auto part = vlm::NewMimeObject<IKVBMessagePart>(CLSID_KVBMessagePart);
    return part && SUCCEEDED(part->ParseObject(text.Get())) &&
           KVBListMessageAttachments(part.Get(), attachments, &tooDeep);
}

std::string AttachmentWriterCurrentDirectory() {
    std::error_code error;
    return std::filesystem::current_path(error).string();
}

void ReportOpenFailure(IKVBDebugger* debugger, IKVBComponent* descriptor, const std::string& path,
                       const std::string& errorString) {
    KVBLogComponentFailure(debugger, descriptor,
                           "Current directory: " + AttachmentWriterCurrentDirectory() +
                               "\nCan't open file for writing: " + path + "\nError string: " + errorString);
}

// Where in the joined text of parts a value filled as a name first stands, given where it stands in
// each part (std::string::npos for none).
std::size_t FirstValueIn(const std::vector<std::pair<std::size_t, std::size_t>>& partsAndValues) {
    std::size_t offset = 0;
    for (const auto& [length, value] : partsAndValues) {
        if (value != std::string::npos)
            return offset + value;
        offset += length;
    }
    return std::string::npos;
}

void ReportWriteFailure(IKVBDebugger* debugger, IKVBComponent* descriptor, const std::string& path,
                        DWORD code) {
    vlm::Bstr title;
    descriptor->get_RenderTitle(title.ReleaseAndGetAddressOf());
    KVBReportSystemError(debugger, title.Get(), path, code);
}

std::string UnreceivedAttachmentsText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " attachment was" : " attachments were") +
           " not written: no variable takes its path: set StoreName";
}

} // namespace

HRESULT CKVBAttachProcessor::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Attachments Writer", "AttachmentsWriter",
                                    KVBCategoryProcessors, 1, 0);
}

HRESULT CKVBAttachProcessor::GenerateScript(IKVBScriptEngine* engine, LONG) {
    variables_.RemoveAll();
    for (const char* placeholders : {"OutputDirName", "DirPrefix", "FilePrefix"})
        KVBCollectVariables(CustomText(placeholders).c_str(), variables_);
    std::vector<std::string> lines;
    KVBSplitLines(CustomText("OutputVariables").c_str(), lines);
    for (const std::string& line : lines)
        if (!line.empty())
            variables_.Insert(line.c_str(), nullptr);
    if (const std::string store = CustomText("StoreName"); !store.empty())
        variables_.Insert(store.c_str(), nullptr);
    return WriteProcessorScript(engine, MessageArgument::Set);
}

HRESULT CKVBAttachProcessor::GetVariableCount(LONG* count) {
    KVBSplitLines(CustomText("OutputVariables").c_str(), variableNames_);
    if (std::string store = CustomText("StoreName"); !store.empty())
        variableNames_.push_back(std::move(store));
    if (count)
        *count = static_cast<LONG>(variableNames_.size());
    return S_OK;
}

LONG CKVBAttachProcessor::CustomNumber(const char* name) {
    ComPtr<IKVBPropertyArray> properties;
    if (!Descriptor() || FAILED(Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf())) ||
        !properties)
        return 0;
    vlm::Variant value(0);
    get_CustomProperty(properties.Get(), name, value.Get());
    return SUCCEEDED(value.ChangeType(VT_I4)) ? value->lVal : 0;
}

bool CKVBAttachProcessor::Run() {
    const KVBMessageRelease release(message_);
    IKVBComponent* descriptor = Descriptor();
    if (!descriptor || !message_)
        return false;
    KVBAttachmentRun run;
    const std::string storeName = CustomText("StoreName");
    if (!storeName.empty())
        run.store = variables_.Lookup(storeName.c_str());

    std::vector<KVBMessageAttachment> attachments;
    bool tooDeep = false;
    if (!AttachmentsOfMessage(message_.Get(), attachments, tooDeep)) {
        KVBLogComponentFailure(Debugger(), descriptor, "The attachments of the message cannot be read");
        return false;
    }
    if (tooDeep)
        KVBLogComponentWarning(Debugger(), descriptor,
                               "A message enclosed more than " + std::to_string(kKVBMaxEnclosedMessageDepth) +
                                   " levels deep is written whole and not opened: its attachments are not "
                                   "written on their own");
    if (attachments.empty())
        return true;

    GetLocalTime(&run.now);
    std::string base, dirPrefix, filePrefix;
    std::size_t baseValue = 0, dirValue = 0, fileValue = 0;
    // The prefixes continue the folder's path: a value in them is a name, wherever it stands.
    if (!KVBFillPathSetting(CustomText("OutputDirName"), variables_, base, kKVBMaxPathText,
                            KVBPathSetting::Whole, &baseValue) ||
        !KVBFillPathSetting(CustomText("DirPrefix"), variables_, dirPrefix, kKVBMaxPathText,
                            KVBPathSetting::Continued, &dirValue) ||
        !KVBFillPathSetting(CustomText("FilePrefix"), variables_, filePrefix, kKVBMaxPathText,
                            KVBPathSetting::Continued, &fileValue)) {
        KVBLogComponentFailure(Debugger(), descriptor,
                               KVBTemplateTooLargeText("The folder or prefix", kKVBMaxPathText));
        return false;
    }
    const KVBNameAdditions dirAdditions{CustomNumber("DirCheckDate") != 0, CustomText("DirDate"),
                                        CustomNumber("DirCheckTime") != 0, CustomText("DirTime"),
                                        CustomNumber("DirCheckID") != 0,   CustomNumber("DirID")};
    std::string subDirectory = dirPrefix + dirAdditions.DateAndTime(run.now);
    if (dirAdditions.WantsId())
        subDirectory += KVBMakeRandomName(dirAdditions.IdLength());
    const std::string baseFolder = KVBFolderWithSeparator(base);
    const std::string subFolder = KVBFolderWithSeparator(subDirectory);
    run.pathStart = baseFolder + subFolder + filePrefix;
    run.valueFrom = FirstValueIn(
        {{baseFolder.size(), baseValue}, {subFolder.size(), dirValue}, {filePrefix.size(), fileValue}});
    run.fileAdditions = {CustomNumber("FileCheckDate") != 0, CustomText("FileDate"),
                         CustomNumber("FileCheckTime") != 0, CustomText("FileTime"),
                         CustomNumber("FileCheckID") != 0,   CustomNumber("FileID")};
    KVBSplitLines(CustomText("OutputVariables").c_str(), run.variableLines);

    bool all = true;
    for (const KVBMessageAttachment& attachment : attachments)
        all = WriteAttachment(run, attachment) && all;
    if (run.withoutVariable > 0)
        KVBLogComponentFailure(Debugger(), descriptor, UnreceivedAttachmentsText(run.withoutVariable));

    if (run.store) {
        PutVariableValueEx(run.store.Get(),
                           vlm::Variant(std::u16string_view(vlm::AnsiToWide(run.storeText))).Get());
        WriteDebugLine("Setup variable", storeName.c_str(), nullptr);
        KVBWriteDebugLogLines(Debugger(), "Variable data", run.storeText.c_str(), nullptr);
    }
    return all;
}

bool CKVBAttachProcessor::WriteAttachment(KVBAttachmentRun& run, const KVBMessageAttachment& attachment) {
    // The name as written from here on, the debug lines too: raw, a control byte could split a line.
    const std::string safeName = KVBSafeAttachmentName(attachment.name);
    std::string variableName;
    ComPtr<IDispatch> own;
    if (run.nextLine < run.variableLines.size()) {
        variableName = run.variableLines[run.nextLine++];
        if (!variableName.empty())
            own = variables_.Lookup(variableName.c_str());
    }
    if (!own && !run.store) {
        WriteDebugLine("Can't setup variable for attachment", safeName.c_str(), nullptr);
        ++run.withoutVariable;
        return false;
    }

    const KVBAttachmentNameParts parts = KVBSplitAttachmentName(safeName);
    std::string stem = parts.stem + run.fileAdditions.DateAndTime(run.now);
    if (run.fileAdditions.WantsId())
        stem += KVBMakeRandomName(run.fileAdditions.IdLength());
    std::string path = KVBOutputPath(run.pathStart + stem + parts.extension);
    if (KVBHasDriveLetter(path)) {
        ReportOpenFailure(Debugger(), Descriptor(), path, KVBSystemErrorString(ERROR_INVALID_DRIVE));
        return false;
    }
    const KVBOutputFolder* folder = nullptr;
    if (const std::string folderPath = KVBSplitFilePath(path).folder; run.valueFrom < folderPath.size()) {
        // A value from the message names a folder: it is opened without following links, once for
        // every file that goes into it.
        if (!run.folder || run.folderPath != folderPath) {
            run.folderPath = folderPath;
            run.folder = std::make_unique<KVBOutputFolder>();
            if (!run.folder->Open(folderPath, run.valueFrom)) {
                ReportOpenFailure(Debugger(), Descriptor(), path, run.folder->ErrorString());
                return false;
            }
        }
        if (run.folder->Fd() < 0)
            return false;
        folder = run.folder.get();
    } else {
        KVBEnsureFileDirectory(path.c_str());
    }
    // A name this run wrote, or one that a link, another non-file or a file that may have been planted
    // holds, takes the next number: the writer never writes through what someone could have put in its
    // folder.
    KVBOutputFile file;
    for (int number = 1;; ++number) {
        if (run.written.count(path) == 0) {
            if (file.Replace(path, folder))
                break;
            if (!file.Occupied() || number > kKVBMaxOccupiedNames) {
                ReportOpenFailure(Debugger(), Descriptor(), path, file.ErrorString());
                return false;
            }
        }
        path = KVBOutputPath(run.pathStart + KVBNumberedName(stem, parts.extension, number));
    }
    run.written.insert(path);
    if (file.Replaced())
        KVBLogComponentWarning(Debugger(), Descriptor(), "Replaced the existing file " + path);
    const ComPtr<IKVBDataObject> data = attachment.Bytes();
    CKVBDataObjectAccess bytes;
    if ((data && (FAILED(bytes.Open(data.Get())) || !file.Write(bytes.View()))) || !file.Close()) {
        ReportWriteFailure(Debugger(), Descriptor(), path, file.Error());
        // Only complete files are reported: a cut one would pass for the attachment.
        ::unlink(path.c_str());
        return false;
    }

    if (run.store)
        run.storeText += path + "\r\n";
    if (own) {
        PutVariableValueEx(own.Get(), vlm::Variant(std::u16string_view(vlm::AnsiToWide(path))).Get());
        WriteDebugLine("Setup variable", variableName.c_str(), nullptr);
        WriteDebugLine("Variable data", path.c_str(), nullptr);
    }
    return true;
}
