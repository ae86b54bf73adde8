// Configure of the template processors: their one page (TemplateProcessorConfig.h) in a sheet titled
// title, resizable or not. After OK the output variable's group moves to the new name, the name goes
// into the descriptor's String and the template (text or file name) into CustomString, and *flags
// becomes 1; otherwise nothing changes and *flags becomes 0.
#pragma once

#include "framework/layers/DescriptorText.h"
#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "platform/com/ComError.h"

template <class Page, class T>
HRESULT KVBConfigureTemplateProcessor(T& component, const char* title, bool resizable, IUnknown* context,
                                      LONG* flags) {
    return vlm::InterfaceCall({u"Processor", IKVBProcessor::iid}, [&] {
        IKVBComponent* descriptor = component.Descriptor();
        if (!descriptor)
            return S_OK;
        Page page;
        const std::string oldName = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
        page.name = oldName;
        vlm::Bstr text;
        component.get_CustomString(text.ReleaseAndGetAddressOf());
        page.text = KVBAnsiText(text.Get());
        page.PageFlags() |= vlm::ui::PSP_HASHELP;
        CKVBPropertySheet sheet(title, flags ? *flags : 0, descriptor, context);
        sheet.SetResizable(resizable ? TRUE : FALSE);
        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            const std::string* group = page.FindVariableGroup(page.name);
            component.RenameVariableGroup(oldName.c_str(), page.name.c_str(),
                                          group ? group->c_str() : nullptr);
            descriptor->put_String(KVBBstrText(page.name).Get());
            component.put_CustomString(KVBBstrText(page.text).Get());
        });
    });
}
