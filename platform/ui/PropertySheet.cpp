/*
 * Builds a tabbed window on demand and keeps active_ in step with the tab the user sees. Tab
 * changes pass through OnTabChanged, which lets the page being left save or refuse, and then
 * ActivatePage, which creates a page on its first visit. Button clicks pass through OnCmdMsg to
 * OnOK or OnCancel, which end the modal loop through EndDialog. DestroyWindow then undoes the
 * build, so that the same sheet can be run again.
 */
#include "platform/ui/PropertySheet.h"

#include "platform/ui/Application.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Modal.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vlm::ui {

PropertySheet::PropertySheet(std::string caption, Window* parent, UINT selectPage)
    : caption_(std::move(caption)), parent_(parent), selectPage_(selectPage) {}

PropertySheet::~PropertySheet() {
    DestroyWindow();
}

void PropertySheet::AddPage(PropertyPage* page) {
    if (!page)
        return;
    // The sheet keeps the bare pointer and does not own the page. The page must live until the
    // window is destroyed, as DestroyWindow calls into every page.
    page->sheet_ = this;
    pages_.push_back(page);
}

PropertyPage* PropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

bool PropertySheet::SetActivePage(int index) {
    if (!tabs_ || !GetPage(index))
        return false;
    // OnTabChanged runs inside this call. If page 0 refuses to be left for page 2, active_ is
    // still 0 afterwards and the result is false.
    tabs_->setCurrentIndex(index);
    return active_ == index;
}

INT_PTR PropertySheet::DoModal() {
    if (!Create())
        return IDCANCEL;
    const int result = RunModal(*window_);
    DestroyWindow();
    return result;
}

bool PropertySheet::Create() {
    if (window_)
        return true;
    if (!EnsureApplication())
        return false;
    BuildWindow();
    return true;
}

void PropertySheet::BuildWindow() {
    QWidget* parent = parent_ ? parent_->GetWidget() : QApplication::activeWindow();
    window_ = std::make_unique<DialogWindow>(*this, parent);
    window_->setWindowTitle(ToQString(caption_));
    auto* layout = new QVBoxLayout(window_.get());
    tabs_ = new QTabWidget(window_.get());
    SetControlId(tabs_, AFX_IDC_TAB_CONTROL);
    layout->addWidget(tabs_, 1);
    // Each tab starts as an empty container that CreatePage fills later. Tab i must stand for
    // pages_[i], because ActivatePage uses one index for both.
    for (PropertyPage* page : pages_)
        tabs_->addTab(new QWidget, ToQString(page->GetCaption()));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const auto addButton = [&](int id, const char* text) {
        auto* button = new QPushButton(text, window_.get());
        SetControlId(button, id);
        buttons->addWidget(button);
        // Clicks go through the virtual OnCmdMsg, so a derived sheet can handle or replace a
        // button's command.
        QObject::connect(button, &QPushButton::clicked, window_.get(),
                         [this, id] { OnCmdMsg(static_cast<UINT>(id), CN_COMMAND, nullptr); });
        return button;
    };
    addButton(IDOK, "OK")->setDefault(true);
    addButton(IDCANCEL, "Cancel");
    if (!(sheetFlags_ & PSH_NOAPPLYNOW))
        addButton(ID_APPLY_NOW, "&Apply")->setEnabled(false);
    if (sheetFlags_ & PSH_HASHELP)
        addButton(IDHELP, "Help");
    layout->addLayout(buttons);

    Attach(window_.get());
    QObject::connect(tabs_, &QTabWidget::currentChanged, window_.get(),
                     [this](int index) { OnTabChanged(index); });
    // A start index without a page, such as 5 of 3 pages, falls back to 0. A sheet without pages
    // has no page 0 either, hence the second test below.
    const int first = GetPage(static_cast<int>(selectPage_)) ? static_cast<int>(selectPage_) : 0;
    {
        // Signals are blocked so that the first page is activated once, by the explicit call
        // below, whether or not the index changes here.
        const QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(first);
    }
    if (GetPage(first))
        ActivatePage(first);
    // This runs after the first page exists and before the size is fixed: the size hint then
    // counts that page's controls, and EnableResizing(true) called here still prevents the fixing.
    OnInitDialog();
    if (!resizable_)
        window_->setFixedSize(window_->sizeHint());
}

void PropertySheet::EnableResizing(bool resizable) {
    resizable_ = resizable;
    if (!window_)
        return;
    window_->setSizeGripEnabled(resizable);
    window_->setWindowFlag(Qt::WindowMaximizeButtonHint, resizable);
    if (resizable) {
        // A fixed size means equal minimum and maximum sizes, so both limits have to be loosened
        // before the user can resize.
        window_->setMinimumSize(window_->minimumSizeHint());
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void PropertySheet::OnTabChanged(int index) {
    if (index == active_)
        return;
    PropertyPage* leaving = GetActivePage();
    if (leaving && leaving->IsCreated() && !leaving->OnKillActive()) {
        // The tab control has already switched when the signal arrives, so a refusal has to switch
        // it back. active_ still names the old page.
        const QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(active_);
        return;
    }
    ActivatePage(index);
}

void PropertySheet::ActivatePage(int index) {
    PropertyPage* page = GetPage(index);
    if (!page)
        return;
    active_ = index;
    if (!page->IsCreated()) {
        // While BuildWindow runs, the minimum and maximum sizes still differ, so the first page
        // does not trigger the growing below.
        page->CreatePage(tabs_->widget(index));
        // A sheet is as large as its largest page; pages are made only when first shown, so a fixed
        // sheet grows to a larger page then.
        if (!resizable_ && window_->minimumSize() == window_->maximumSize())
            GrowToPage(tabs_->widget(index));
    }
    page->OnSetActive();
    if (QWidget* help = GetDlgItem(IDHELP))
        help->setEnabled(page->PageFlags() & PSP_HASHELP);
}

void PropertySheet::GrowToPage(QWidget* container) {
    // Controls made in a shown window turn visible only from the event loop, and until then the
    // layout leaves them out of its size: show them now (all but those the page hid itself).
    for (QWidget* control : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!control->testAttribute(Qt::WA_WState_ExplicitShowHide))
            control->show();
    // The larger of each dimension wins: a 400x300 sheet whose hint is 350x380 becomes 400x380. It
    // never shrinks.
    window_->setFixedSize(window_->size().expandedTo(window_->sizeHint()));
}

void PropertySheet::EndDialog(int result) {
    if (window_)
        window_->Finish(result);
}

void PropertySheet::DestroyWindow() {
    if (!window_)
        return;
    OnDestroy();
    // Pages release their windows before window_.reset() deletes the containers they were made in.
    // tabs_ belongs to the window and is only cleared.
    for (PropertyPage* page : pages_)
        page->DestroyPage();
    Detach();
    tabs_ = nullptr;
    active_ = -1;
    window_.reset();
}

BOOL PropertySheet::OnCmdMsg(UINT id, int code, CommandState*) {
    if (code != CN_COMMAND)
        return FALSE;
    switch (id) {
    case IDOK:
        OnOK();
        return TRUE;
    case IDCANCEL:
        OnCancel();
        return TRUE;
    case IDHELP:
        if (PropertyPage* page = GetActivePage())
            page->OnCmdMsg(ID_HELP, CN_COMMAND, nullptr);
        return TRUE;
    default:
        return FALSE;
    }
}

void PropertySheet::OnOK() {
    PropertyPage* active = GetActivePage();
    // Only the active page needs asking, since the other created pages passed OnKillActive when
    // they were left.
    if (active && active->IsCreated() && !active->OnKillActive())
        return;
    for (PropertyPage* page : pages_)
        if (page->IsCreated())
            page->OnOK();
    EndDialog(IDOK);
}

void PropertySheet::OnCancel() {
    // OnKillActive is not called here, so the active page's latest edits stay unsaved. Pages left
    // earlier have already saved theirs to their members.
    for (PropertyPage* page : pages_)
        if (page->IsCreated())
            page->OnCancel();
    EndDialog(IDCANCEL);
}

} // namespace vlm::ui
