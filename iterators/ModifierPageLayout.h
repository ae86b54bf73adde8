// How the Line and Block Modifier pages lay out their groups: a group box holding a list, a text edit
// and check boxes two to a row, the options button right after the box it belongs to.
#pragma once

#include <initializer_list>

class QBoxLayout;
class QGridLayout;
class QWidget;

inline constexpr int IDC_KVB_SOURCE_LABEL = 285;
inline constexpr int IDC_KVB_SOURCE_LIST = 217;
// The source row's help is the Block Iterator page's (dialog 1042).
inline constexpr int IDD_KVB_SOURCE_HELP = 1042;

struct KVBModifierCheck {
    int id;
    const char* text;
};

struct KVBModifierGroup {
    int groupId;
    const char* title;
    int listId;
    std::initializer_list<const char*> items;
    int textId;
    std::initializer_list<KVBModifierCheck> checks;
    int optionsId;       // 0: none
    int optionsBesideId; // the box the options button follows
};

// Adds the group to column with the given stretch; the grid inside it, for more rows.
QGridLayout* KVBAddModifierGroup(QWidget* window, QBoxLayout* column, const KVBModifierGroup& group,
                                 int stretch);
// The page's picture above column, which takes the rest of the page.
QBoxLayout* KVBModifierPageColumn(QWidget* window, int iconId);
// The row of the "Source:" label, the source list and the single-line field nameId for a header or
// variable name.
void KVBAddSourceRow(QWidget* window, QBoxLayout* column, int nameId);
