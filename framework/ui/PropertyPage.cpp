/*
 * Joins a configuration page to its descriptor, its commands and its help. Loading and saving both
 * run over the map from GetPropertyMap, so a derived page only describes its members. Key and
 * context menu events enter through OnEvent and go on to OnHelpInfo or OnContextMenu, which look
 * controls up in the page's help id map; the Help command goes to OnHelp. All three build the help
 * file's path with KVBHelpFile.
 */
#include "framework/ui/PropertyPage.h"

#include "framework/registration/RegistryAccess.h"
#include "framework/ui/CommandRouting.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/HtmlHelp.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>

#include <filesystem>

namespace {
constexpr const char* kHelpFileName = "vlm.chm";
constexpr const char* kContextHelpTopic = "context.txt";

std::string InstallationFolder() {
    std::string path;
    if (KVBGetRegistryString(KVB_PRODUCT_KEY, "Path", path) && !path.empty())
        return path;
    // The error_code overload does not throw; on failure the path is empty and KVBHelpFile returns
    // the bare file name, without a leading slash.
    std::error_code ignored;
    return std::filesystem::current_path(ignored).string();
}
} // namespace

std::string KVBHelpFile(std::string_view topic) {
    std::string file = InstallationFolder();
    if (!file.empty() && file.back() != '/' && file.back() != '\\')
        file += '/';
    file += kHelpFileName;
    // With the folder "C:\App" and the topic "html/a.htm" the result is
    // "C:\App/vlm.chm::/html/a.htm"; an empty topic leaves the plain file path.
    if (!topic.empty())
        file.append("::/").append(topic);
    return file;
}

CKVBPropertyPage::CKVBPropertyPage(std::string caption) : PropertyPage(std::move(caption)) {
    PageFlags() |= vlm::ui::PSP_HASHELP;
}

void CKVBPropertyPage::LoadFromComponent(IKVBComponent* descriptor) {
    KVBLoadPropertyMap(GetPropertyMap(), descriptor);
}

void CKVBPropertyPage::SaveToComponent(IKVBComponent* descriptor) {
    KVBSavePropertyMap(GetPropertyMap(), descriptor);
}

BOOL CKVBPropertyPage::OnInitDialog() {
    PropertyPage::OnInitDialog();
    // The flag keeps a repeated initialisation of the same page object from hooking its window a
    // second time.
    if (!menuHooked_) {
        vlm::ui::UseFlatLook();
        coolMenu_.HookWindow(*this);
        menuHooked_ = true;
    }
    return TRUE;
}

BOOL CKVBPropertyPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (KVBRouteToDelegate(delegate_, id, code, state))
        return TRUE;
    if (code == vlm::ui::CN_COMMAND && id == vlm::ui::ID_HELP) {
        OnHelp();
        return TRUE;
    }
    return PropertyPage::OnCmdMsg(id, code, state);
}

bool CKVBPropertyPage::OnEvent(QEvent* event) {
    QWidget* page = GetWidget();
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // False leaves the key to its normal handling; F1 with a modifier counts as another key.
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
            return false;
        OnHelpInfo(vlm::ui::ControlAt(QApplication::focusWidget(), page));
        return true;
    }
    if (event->type() == QEvent::ContextMenu) {
        const auto* menu = static_cast<QContextMenuEvent*>(event);
        // A disabled control gets no clicks: the click is the page's own.
        QWidget* under = page->childAt(menu->pos());
        QWidget* clicked = under && under->isEnabled() ? vlm::ui::ControlAt(under, page) : nullptr;
        OnContextMenu(clicked, menu->globalPos());
        return true;
    }
    return false;
}

void CKVBPropertyPage::OnHelp() {
    if (const char* topic = GetHelpPage())
        vlm::ui::HtmlHelpA(nullptr, KVBHelpFile(topic).c_str(), vlm::ui::HH_DISPLAY_TOPIC, 0);
}

BOOL CKVBPropertyPage::OnHelpInfo(QWidget* control) {
    if (vlm::ui::ControlId(control) == 0)
        return FALSE;
    const DWORD* map = GetHelpIdMap();
    if (!map)
        return TRUE;
    return vlm::ui::HtmlHelpA(control, KVBHelpFile(kContextHelpTopic).c_str(), vlm::ui::HH_TP_HELP_WM_HELP,
                              reinterpret_cast<DWORD_PTR>(map))
               ? TRUE
               : FALSE;
}

void CKVBPropertyPage::OnContextMenu(QWidget* clicked, QPoint screenPoint) {
    const DWORD* map = GetHelpIdMap();
    if (!map)
        return;
    QWidget* control = clicked;
    if (!control) {
        // Without a clicked control, the first mapped control whose screen rectangle holds the
        // point is taken, which is how a disabled control still gets its help. Pairs with help id
        // -1 are passed over.
        for (const DWORD* pair = map; pair[0] != 0 && !control; pair += 2) {
            QWidget* candidate = GetDlgItem(static_cast<int>(pair[0]));
            if (candidate && static_cast<LONG>(pair[1]) != -1 &&
                QRect(candidate->mapToGlobal(QPoint(0, 0)), candidate->size()).contains(screenPoint))
                control = candidate;
        }
        if (!control)
            return;
    }
    const int id = vlm::ui::ControlId(control);
    // A clicked control that the map does not list gets no popup.
    for (const DWORD* pair = map; pair[0] != 0; pair += 2)
        if (static_cast<int>(pair[0]) == id) {
            vlm::ui::HtmlHelpA(control, KVBHelpFile(kContextHelpTopic).c_str(),
                               vlm::ui::HH_TP_HELP_CONTEXTMENU, reinterpret_cast<DWORD_PTR>(map));
            return;
        }
}
