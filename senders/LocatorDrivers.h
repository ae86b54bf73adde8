// The two locator drivers (LocatorProcessor.h), listed among the External Components:
// - CKVBFNXProcessor (coclass KVBFNXProcessor, "Findrel"): hands the e-mail address in the variable
//   named by "Email" to the Findrel program; outputs "Result", "Country", "Code", "State", "Owner",
//   "Address", "Info".
// - CKVBHRLProcessor (coclass KVBHRLProcessor, "Quorrim"): hands the host in the variable named by
//   "Host" to the Quorrim program; outputs "Result", "Country", "Code", "State", "IP", "Info".
#pragma once

#include "framework/layers/CommandIds.h"
#include "senders/LocatorProcessor.h"
#include "senders/LocatorPrograms.h"

inline constexpr CLSID CLSID_KVBFNXProcessor = MakeGuid("EB1C5CE9-2A89-4F6D-97F4-5A8DC703E233");
inline constexpr CLSID CLSID_KVBHRLProcessor = MakeGuid("678DAD0E-40EF-4D79-9A1E-28F4B4430DAF");

inline constexpr KVBComponentRegistration KVBFNXProcessorRegistration{
    "components.KVBFNXProcessor.1", "components.KVBFNXProcessor", "KVBFNXProcessor Class",
    KVBCategoryExternalComponents, "FNX"};
inline constexpr KVBComponentRegistration KVBHRLProcessorRegistration{
    "components.KVBHRLProcessor.1", "components.KVBHRLProcessor", "KVBHRLProcessor Class",
    KVBCategoryExternalComponents, "HRL"};

inline constexpr int IDI_KVB_FNX = 313;
inline constexpr int IDI_KVB_HRL = 314;
inline constexpr int IDD_KVB_FNX = 1116;
inline constexpr int IDD_KVB_HRL = 1117;
inline constexpr int IDC_KVB_FNX_TIMEOUT = 1073;
inline constexpr int IDC_KVB_FNX_TIMEOUT_TEXT = 1074;
inline constexpr int IDC_KVB_HRL_TIMEOUT = 1106;
inline constexpr int IDC_KVB_HRL_TIMEOUT_TEXT = 1108;

class CKVBFNXProcessor final
    : public CKVBLocatorProcessor<CKVBFNXProcessor, IFindrelLocator, CLSID_KVBFNXProcessor, IDI_KVB_FNX,
                                  KVBCommandId(KVBCommandGroup::ExternalComponents, 2),
                                  KVBFNXProcessorRegistration> {
public:
    static constexpr const char* helpPage = "ExternalFNX";
    static const KVBLocatorProfile<IFindrelLocator> profile;
};

class CKVBHRLProcessor final
    : public CKVBLocatorProcessor<CKVBHRLProcessor, IQuorrimLocator, CLSID_KVBHRLProcessor, IDI_KVB_HRL,
                                  KVBCommandId(KVBCommandGroup::ExternalComponents, 3),
                                  KVBHRLProcessorRegistration> {
public:
    static constexpr const char* helpPage = "ExternalHRL";
    static const KVBLocatorProfile<IQuorrimLocator> profile;
};
