// CKVBHTTPReader (coclass KVBHTTPReader, "HTTP Reader"): fetches its list of addresses during a rule
// run (HTTPReaderSettings.h), all at once on one HTTP manager thread (HTTPManager.h) per Execute, and
// puts each document into its output variable and each status text into its status variable.
//
// Addresses, parameter names and values are filled from script variables as the output processors fill
// them (TemplateText.h): read when the run starts, so a variable that holds no text gives nothing, whatever
// an earlier run left. An address whose filled text passes the limit is not fetched and gets the start
// failure text.
//
// A document whose charset was not as labelled (HTTPStatus.h, KVBHTTPDocumentText) is handed out as
// valid text all the same, with one warning naming its address and the label.
//
// Execute waits up to "Timeout" seconds, less once every download has ended, serving the thread's
// messages meanwhile; downloads still running then are stopped (their status says so). Result 1 when
// every address ended with "Success", else 0 with a log line for each address that did not, named without
// its query, and its status text (also when the download thread cannot be made, a log line).
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"
#include "output/HTTPReaderSettings.h"
#include "output/HTTPUrl.h"

#include <vector>

inline constexpr CLSID CLSID_KVBHTTPReader = MakeGuid("9ED6ACF6-C5B6-4F00-9713-59C66DE6FA9A");

inline constexpr KVBComponentRegistration KVBHTTPReaderRegistration{
    "Components.KVBHTTPReader.1", "Components.KVBHTTPReader", "KVBHTTPReader Class", KVBCategoryProcessors,
    "HTTPReader"};

class CKVBHTTPReader final : public CKVBProcessorVariableImpl2<CKVBHTTPReader, CLSID_KVBHTTPReader, 277,
                                                               KVBCommandId(KVBCommandGroup::Processors, 14),
                                                               KVBHTTPReaderRegistration> {
public:
    static constexpr const char* helpPage = "HTTPReader";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The first URL whose output name (then status name) equals name, without regard to case, takes the
    // object; other names are placeholder variables.
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override;
    // Each URL's output name, then its status name, when not empty.
    HRESULT GetVariableCount(LONG* count) override;
    // The sheet "HTTP Reader" (HTTPReaderConfig.h); *flags 1 after OK, else 0.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    struct Item {
        KVBHTTPReaderUrl settings;
        ComPtr<IDispatch> output;
        ComPtr<IDispatch> status;
        KVBHTTPUrlPtr record;
    };

    bool Run() override;
    KVBHTTPReaderSettings ReadSettings();
    KVBHTTPUrlPtr Request(const Item& item);
    void WaitForDownloads(HANDLE done, LONG timeout, const class CKVBHTTPManager& manager);
    bool HandOut(Item& item);

    std::vector<Item> items_;
};
