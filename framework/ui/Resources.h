// The user-interface resources of the page kit: ids and images.
#pragma once

#include "platform/ui/CoolMenu.h"
#include "platform/ui/ToolBar.h"

#include <QIcon>

inline constexpr int IDD_KVB_CACHING_PAGE = 1102;
inline constexpr int IDC_KVB_INPLACE_BUTTON = 7501;
inline constexpr int IDD_KVB_NEW_GROUP = 7502;
inline constexpr int IDI_KVB_VARIABLE_BUTTON = 7503;
// The commands of the grid toolbars (7512 the first grid's, 7513 the second's).
inline constexpr UINT ID_KVB_GRID_ADD = 7504;
inline constexpr UINT ID_KVB_GRID_ADD2 = 7505;
inline constexpr UINT ID_KVB_GRID_MOVE_UP = 7506;
inline constexpr UINT ID_KVB_GRID_MOVE_UP2 = 7507;
inline constexpr UINT ID_KVB_GRID_MOVE_DOWN = 7508;
inline constexpr UINT ID_KVB_GRID_MOVE_DOWN2 = 7509;
inline constexpr UINT ID_KVB_GRID_DELETE = 7510;
inline constexpr UINT ID_KVB_GRID_DELETE2 = 7511;
inline constexpr int IDR_KVB_GRID_TOOLBAR = 7512;
inline constexpr int IDR_KVB_GRID_TOOLBAR2 = 7513;
inline constexpr int IDR_KVB_EDIT_TOOLBAR = 7514;
inline constexpr int IDC_KVB_NEW_GROUP_NAME = 7515;

// The side of a page's picture control, in pixels.
inline constexpr int kKVBPageIconSize = 32;

// An icon resource of the components library for a page's picture control: the debug alert's (229),
// the debug message helper's (231), the filters' (219) and the regular-expression options button's
// (1281) have images of their own, every other id a generic one.
QIcon KVBResourceIcon(int id);
// Icon 7503, the image of the variable button.
QIcon KVBVariableButtonIcon();
// Toolbar 7512 (Add, Delete, Move Up, Move Down of the first grid) or 7513 (of the second grid);
// empty for another id.
vlm::ui::ToolbarResource KVBGridToolbar(int resource);
// The string resource of a grid toolbar command ("Add", "Delete", "Move Up", "Move Down"); empty
// for another id.
const char* KVBGridCommandText(UINT id);
// Toolbar 7514: the images of cut, copy, paste and delete.
vlm::ui::ToolbarImages KVBEditToolbar();
