// A processor configured through the page kit: a page bound to a number, a text and a flag, and the
// caching page. Its descriptor starts with Count 7, Title "first", Active 1, CacheEnable 0 and
// CacheSession 1.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/ui/CachingPage.h"
#include "framework/ui/PropertySheet.h"

#include <array>

inline constexpr CLSID CLSID_SheetTestProcessor = MakeGuid("5C1D2E3F-4A5B-4C6D-8E7F-90A1B2C3D4E5");
inline constexpr KVBComponentRegistration kSheetTestRegistration{
    "Components.KVBSheetTest.1", "Components.KVBSheetTest", "KVBSheetTest Class", 0, {}};

inline constexpr int IDC_TEST_COUNT = 1001;
inline constexpr int IDC_TEST_TITLE = 1002;
inline constexpr int IDC_TEST_ACTIVE = 1003;
inline constexpr int IDC_TEST_NOTE = 1004;

// A page whose values are public fields, so that a test can read or set them without going through
// the controls.
class CKVBSheetTestPage : public CKVBPropertyPage {
public:
    CKVBSheetTestPage() : CKVBPropertyPage("Settings") {}

    const KVBPropertyMapEntry* GetPropertyMap() override;
    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return helpPage; }

    // These three fields are the meeting point of the property map and the data exchange. Their
    // types must fit the map: VT_I4 for count, VT_BSTR for title and VT_BOOL for active.
    LONG count = 0;
    std::string title;
    BOOL active = FALSE;
    // Tests point this at another topic, or set it to null for a page without one. The pointer is
    // not copied, so the text must outlive its use; literals do.
    const char* helpPage = "html/SheetTest.htm";

protected:
    void CreateControls(QWidget* window) override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    // Three properties and the empty entry that closes the list. A further property needs a larger
    // size here.
    std::array<KVBPropertyMapEntry, 4> map_{};
};

class CKVBSheetTestProcessor final
    : public CKVBProcessorImpl<CKVBSheetTestProcessor, CLSID_SheetTestProcessor, 243,
                               KVBCommandId(KVBCommandGroup::Processors, 90), kSheetTestRegistration> {
public:
    static constexpr const char* helpPage = "SheetTest";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    // The caller may pass null when it does not want the result, which is otherwise 1.
    HRESULT Execute(LONG* result) override {
        if (result)
            *result = 1;
        return S_OK;
    }
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) override { return RegisterScriptItem(engine); }
    // Shows the sheet modally and hands the outcome back through flags, which becomes 0 on a
    // cancel.
    HRESULT Configure(IUnknown* context, LONG* flags) override;
};
