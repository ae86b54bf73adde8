// The user-interface resources of the page kit: ids and images.
#pragma once

#include "platform/ui/CoolMenu.h"

#include <QIcon>

inline constexpr int IDD_KVB_CACHING_PAGE = 1102;
inline constexpr int IDD_KVB_NEW_GROUP = 7502;
inline constexpr int IDI_KVB_VARIABLE_BUTTON = 7503;
inline constexpr int IDR_KVB_EDIT_TOOLBAR = 7514;
inline constexpr int IDC_KVB_NEW_GROUP_NAME = 7515;

// Icon 7503, the image of the variable button.
QIcon KVBVariableButtonIcon();
// Toolbar 7514: the images of cut, copy, paste and delete.
vlm::ui::ToolbarImages KVBEditToolbar();
