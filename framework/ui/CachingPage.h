// CKVBCachingPage: the "Caching" page of the components that cache objects between runs: whether
// they cache at all ("CacheEnable", check box 981) and whether they use the session's cache in
// place of the message's ("CacheSession", check box 984, enabled only while 981 is checked; it keeps
// its value while disabled).
#pragma once

#include "framework/ui/PropertyPage.h"

#include <array>

inline constexpr int IDC_KVB_CACHE_ENABLE = 981;
inline constexpr int IDC_KVB_CACHE_SESSION = 984;

class CKVBCachingPage : public CKVBPropertyPage {
public:
    CKVBCachingPage();

    const KVBPropertyMapEntry* GetPropertyMap() override;
    const char* GetHelpPage() override { return "html/PCCaching.htm"; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

    BOOL cacheEnable = FALSE;
    BOOL cacheSession = FALSE;

protected:
    void CreateControls(QWidget* window) override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    BOOL OnInitDialog() override;

private:
    void EnableSessionBox();

    std::array<KVBPropertyMapEntry, 3> map_{};
};
