// CKVBAutomationData (coclass KVBAutomationData, "Data Sender"): hands named values to the automation
// clients listening to the host. Custom properties "Names" and "Values", one per line (KVBSplitLines):
// names are sent as typed, values with their placeholders filled (TemplateText.h). Each run raises the
// message's OnData with the count of names and two arrays of BSTR (an empty text a null BSTR); a name
// without a value line gets a null value. The message (put by the fragment before Execute) is released
// after the send.
//
// Result what OnData gives (1), else 0 with a log line saying why: no names, no message, the filled
// values together would pass the limit. Execute answers S_OK.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"

inline constexpr CLSID CLSID_KVBAutomationData = MakeGuid("ABD99CF8-F1C9-4A76-A768-1A6AEC5C8CF2");

inline constexpr KVBComponentRegistration KVBAutomationDataRegistration{
    "components.KVBAutomationData.1", "components.KVBAutomationData", "KVBAutomationData Class",
    KVBCategoryAutomation, "AutoData"};

class CKVBAutomationData final
    : public CKVBProcessorImpl2<CKVBAutomationData, CLSID_KVBAutomationData, 301,
                                KVBCommandId(KVBCommandGroup::Automation, 0), KVBAutomationDataRegistration> {
public:
    static constexpr const char* helpPage = "AutomationData";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The sheet "Data Sender" (AutomationDataConfig.h); *flags 1 after OK, else 0.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    bool Run() override;
};
