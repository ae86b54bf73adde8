// What the account sheet tests share: accounts made by class, their sheet shown to a stand-in user,
// and their fields and settings read back.
#pragma once

#include "framework/interfaces/AccountInterface.h"
#include "framework/layers/UserInterface.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/VariantHolder.h"
#include "platform/ui/testing/UiDriving.h"
#include "platform/win32/CodePage.h"

#include <QDialog>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace account_sheet {

template <class T> T* Control(QWidget& window, int id) {
    return qobject_cast<T*>(vlm::ui::FindControl(&window, id));
}

template <class T> ComPtr<IKVBUser> Make() {
    ComPtr<T> account;
    EXPECT_EQ(vlm::CreateObject(account), S_OK);
    return ComPtr<IKVBUser>(account.Get());
}

// Configure of account with the user being driver; the flags word after it.
inline LONG Configure(IKVBUser* account, std::function<void(QDialog&)> driver) {
    ComPtr<IKVBUserInterface> ui;
    EXPECT_EQ(QueryInterfaceTo(account, ui), S_OK);
    vlm::ui::testing::ScopedModalDriver user(std::move(driver));
    LONG flags = 7;
    EXPECT_EQ(ui->Configure(nullptr, &flags), S_OK);
    return flags;
}

inline LONG Number(IKVBUser* account, HRESULT (IKVBUser::*get)(LONG*)) {
    LONG value = -1;
    (account->*get)(&value);
    return value;
}

inline std::u16string Text(IKVBUser* account, HRESULT (IKVBUser::*get)(BSTR*)) {
    vlm::Bstr value;
    (account->*get)(value.ReleaseAndGetAddressOf());
    return std::u16string(value.View());
}

// The text of the account's custom property key, a number as its digits; "<missing>" or "<other>".
inline std::string Setting(IKVBUser* account, const char* key) {
    ComPtr<IKVBPropertyArray> properties;
    account->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    vlm::Variant value;
    if (properties->get_ItemByName(KVBBstrText(key).Get(), value.Get()) != S_OK)
        return "<missing>";
    if (value->vt == VT_I4)
        return std::to_string(value->lVal);
    return value->vt == VT_BSTR ? vlm::WideToAnsi(std::u16string_view(value->bstrVal)) : "<other>";
}

} // namespace account_sheet
