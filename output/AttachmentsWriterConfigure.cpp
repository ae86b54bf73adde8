/*
 * Runs the settings sheet of the Attachments Writer and carries its settings between the
 * component's custom properties and two pages. Configure loads the properties into the page
 * members, hands both pages to the sheet and writes the members back in the callback. Two key
 * tables let one load and one store routine serve both the directory and the file settings.
 */
#include "output/AttachmentsWriter.h"

#include "framework/text/TextFunctions.h"
#include "framework/ui/PropertySheet.h"
#include "output/AttachmentsWriterConfig.h"

namespace {

struct AttachNamingKeys {
    const char* prefix;
    const char* checkDate;
    const char* date;
    const char* checkTime;
    const char* time;
    const char* checkId;
    const char* idLength;
};

// Filled by position, so the order must follow the members of AttachNamingKeys; a swapped pair
// would still compile, since they all have the same type.
constexpr AttachNamingKeys kAttachDirectoryKeys{"DirPrefix", "DirCheckDate", "DirDate", "DirCheckTime",
                                                "DirTime",   "DirCheckID",   "DirID"};
constexpr AttachNamingKeys kAttachFileKeys{"FilePrefix", "FileCheckDate", "FileDate", "FileCheckTime",
                                           "FileTime",   "FileCheckID",   "FileID"};

// Gives up silently when the descriptor yields no property collection; the caller gets no sign
// that the number was not stored.
void PutAttachNumber(IKVBComponent* descriptor, const char* name, LONG number) {
    ComPtr<IKVBPropertyArray> properties;
    if (FAILED(descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf())) || !properties)
        return;
    vlm::Variant value(number);
    put_CustomProperty(properties.Get(), name, value.Get());
}

} // namespace

HRESULT CKVBAttachProcessor::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"AttachmentsWriter", IKVBProcessor::iid}, [&] {
        IKVBComponent* descriptor = Descriptor();
        if (!descriptor)
            return S_OK;
        CKVBAttachConfigDialog general;
        general.outputDirName = CustomText("OutputDirName");
        // Kept apart from general.outputVariables, which the page overwrites with the grid's names
        // when its window goes.
        const std::string oldVariables = CustomText("OutputVariables");
        general.outputVariables = oldVariables;
        const std::string oldStore = CustomText("StoreName");
        general.storeName = oldStore;
        CKVBAttachAdvancedConfigDialog advanced;
        const auto load = [this](const AttachNamingKeys& keys, KVBAttachNamingFields& fields) {
            // Filled in the declaration order of KVBAttachNamingFields. The != 0 turns stored
            // numbers into flags, so a stored 2 loads as TRUE and goes back as 1.
            fields = {CustomText(keys.prefix),    CustomNumber(keys.checkDate) != 0,
                      CustomText(keys.date),      CustomNumber(keys.checkTime) != 0,
                      CustomText(keys.time),      CustomNumber(keys.checkId) != 0,
                      CustomNumber(keys.idLength)};
        };
        load(kAttachDirectoryKeys, advanced.directory);
        load(kAttachFileKeys, advanced.file);
        general.PageFlags() |= vlm::ui::PSP_HASHELP;
        advanced.PageFlags() |= vlm::ui::PSP_HASHELP;

        // The pages are declared before the sheet and so outlive it; AddPage gets only their
        // addresses.
        CKVBPropertySheet sheet("Attachments Writer", flags ? *flags : 0, descriptor, context);
        sheet.AddPage(&general);
        sheet.AddPage(&advanced);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            PutCustomText("OutputDirName", general.outputDirName);
            std::vector<std::string> oldNames;
            KVBSplitLines(oldVariables.c_str(), oldNames);
            // The store variable goes last to match general.rows, which lists the grid's names
            // first: old names A and B with store S give A, B, S.
            oldNames.push_back(oldStore);
            KVBMoveVariableGroups(descriptor, oldNames, general.rows,
                                  [&](const std::string& text) { return general.RecordedGroup(text); });
            PutCustomText("OutputVariables", general.outputVariables);
            PutCustomText("StoreName", general.storeName);
            const auto store = [&](const AttachNamingKeys& keys, const KVBAttachNamingFields& fields) {
                PutCustomText(keys.prefix, fields.prefix);
                PutAttachNumber(descriptor, keys.checkDate, fields.checkDate ? 1 : 0);
                PutCustomText(keys.date, fields.date);
                PutAttachNumber(descriptor, keys.checkTime, fields.checkTime ? 1 : 0);
                PutCustomText(keys.time, fields.time);
                PutAttachNumber(descriptor, keys.checkId, fields.checkId ? 1 : 0);
                PutAttachNumber(descriptor, keys.idLength, fields.idLength);
            };
            store(kAttachDirectoryKeys, advanced.directory);
            store(kAttachFileKeys, advanced.file);
        });
    });
}
