/*
 * Runs the HTTP Reader's configuration dialog. The descriptor's custom properties are read into a
 * snapshot, copied into the page and edited there. The callback given to KVBRunConfigurationSheet
 * then takes the page's URLs, passes their old and new variable names to RenameVariableGroup, and
 * writes the settings back. Without a descriptor no sheet is shown and the result is S_OK.
 */
#include "output/HTTPReader.h"

#include "framework/ui/PropertySheet.h"
#include "output/HTTPReaderConfig.h"

HRESULT CKVBHTTPReader::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"HTTPReader", IKVBProcessor::iid}, [&] {
        IKVBComponent* descriptor = Descriptor();
        if (!descriptor)
            return S_OK;
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        const KVBHTTPReaderSettings stored = KVBReadHTTPReaderSettings(properties.Get());
        CKVBHTTPReaderConfigDialog page;
        page.urls = stored.urls;
        page.timeout = stored.timeout;
        page.PageFlags() |= vlm::ui::PSP_HASHELP;
        CKVBPropertySheet sheet("HTTP Reader", flags ? *flags : 0, descriptor, context);
        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            for (std::size_t i = 0; i < page.urls.size(); ++i) {
                const KVBHTTPReaderUrl& url = page.urls[i];
                // Old and new URLs are paired by index: with 2 stored and 3 edited URLs, the third
                // has no old record and its old names are empty.
                const KVBHTTPReaderUrl* before = i < stored.urls.size() ? &stored.urls[i] : nullptr;
                for (const auto& [oldName, newName] : {std::pair(before ? before->output : "", url.output),
                                                       std::pair(before ? before->status : "", url.status)}) {
                    const std::string* group = page.FindVariableGroup(newName);
                    RenameVariableGroup(oldName.c_str(), newName.c_str(), group ? group->c_str() : nullptr);
                }
            }
            KVBWriteHTTPReaderSettings(properties.Get(), {page.timeout, page.urls});
        });
    });
}
