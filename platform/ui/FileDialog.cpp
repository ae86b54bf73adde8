/*
 * Shows Qt's file dialog set up from the OFN_ flags, the filter pairs and the public fields, and
 * keeps the answer in the object. The constructor splits the filter text into pairs; DoModal turns
 * these into Qt name filters, runs the dialog and stores the chosen paths, the folder and the
 * filter in use. Since filterIndex is written back after OK, another DoModal on the same object
 * starts with the filter used last.
 */
#include "platform/ui/FileDialog.h"

#include "platform/ui/Application.h"
#include "platform/ui/Modal.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

#include <filesystem>

namespace vlm::ui {

namespace {
// Qt's name filter of a pair: the description, then its patterns in parentheses, which the dialog
// reads and hides.
QString NameFilter(const std::string& description, const std::string& pattern) {
    // "Logs" with "*.txt; *.log" becomes "Logs (*.txt *.log)". "*.*" becomes "*", because Qt takes
    // the dot literally and would leave out names without one.
    QStringList patterns;
    for (const QString& one : ToQString(pattern).split(';', Qt::SkipEmptyParts))
        patterns << (one.trimmed() == "*.*" ? QString("*") : one.trimmed());
    return ToQString(description) + " (" + patterns.join(' ') + ")";
}

std::string CurrentFolder() {
    // With the error code, a current folder that cannot be read gives an empty path instead of an
    // exception.
    std::error_code ignored;
    return std::filesystem::current_path(ignored).string();
}
} // namespace

FileDialog::FileDialog(BOOL openFileDialog, const char* defaultExtension, const char* fileName, DWORD flags,
                       const char* filter, QWidget* parent)
    : flags(flags), open_(openFileDialog != FALSE),
      defaultExtension_(defaultExtension ? defaultExtension : ""), fileName_(fileName ? fileName : ""),
      parent_(parent) {
    std::string_view rest = filter ? filter : "";
    // "A|*.a|B|*.b||" gives two pairs; the "|" then left over puts bar at 0 and ends the loop. A
    // description with no bar after it is dropped, while a last pattern without its closing bar is
    // still taken.
    while (!rest.empty()) {
        const std::size_t bar = rest.find('|');
        if (bar == 0 || bar == std::string_view::npos)
            break;
        const std::string description(rest.substr(0, bar));
        rest.remove_prefix(bar + 1);
        const std::size_t end = rest.find('|');
        filters_.push_back({description, std::string(rest.substr(0, end))});
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
}

std::string FileDialog::GetPathName() const {
    return chosen_.empty() ? std::string() : chosen_.front();
}

std::string FileDialog::GetFilterPattern(int index) const {
    if (index < 1 || index > static_cast<int>(filters_.size()))
        return {};
    return filters_[static_cast<std::size_t>(index - 1)].pattern;
}

INT_PTR FileDialog::DoModal() {
    // Cleared first, so a cancelled run does not leave the paths of an earlier one behind.
    chosen_.clear();
    if (!EnsureApplication())
        return IDCANCEL;
    QFileDialog dialog(parent_ ? parent_ : QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setWindowTitle(ToQString(!title.empty() ? title : open_ ? "Open" : "Save As"));
    dialog.setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // OFN_ALLOWMULTISELECT is tested first, and its mode accepts only existing files too. With
    // neither flag, an open dialog also accepts a name that does not exist.
    if (open_)
        dialog.setFileMode((flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                           : (flags & OFN_FILEMUSTEXIST)  ? QFileDialog::ExistingFile
                                                          : QFileDialog::AnyFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    // Qt asks before overwriting unless this option is set, so the prompt remains only for a save
    // dialog with OFN_OVERWRITEPROMPT.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, open_ || !(flags & OFN_OVERWRITEPROMPT));
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!defaultExtension_.empty())
        dialog.setDefaultSuffix(ToQString(defaultExtension_));
    QStringList nameFilters;
    for (const FilterPair& pair : filters_)
        nameFilters << NameFilter(pair.description, pair.pattern);
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        // An index outside the list is ignored: with 2 pairs, only 1 and 2 select a filter.
        if (filterIndex >= 1 && filterIndex <= nameFilters.size())
            dialog.selectNameFilter(nameFilters.at(filterIndex - 1));
    }
    dialog.setDirectory(ToQString(initialDir.empty() ? CurrentFolder() : initialDir));
    if (!fileName_.empty())
        dialog.selectFile(ToQString(fileName_));

    const int result = RunModal(dialog);
    // Read before the result is checked, so the folder is known after a cancel as well.
    folder_ = FromQString(dialog.directory().absolutePath());
    if (result != QDialog::Accepted)
        return IDCANCEL;
    for (const QString& file : dialog.selectedFiles())
        chosen_.push_back(FromQString(QDir::toNativeSeparators(file)));
    // The dialog names the selected filter without its hidden patterns: by the pair's description.
    const QString selected = dialog.selectedNameFilter();
    // nameFilters has one entry per pair in the same order, so i fits both lists. The loop does
    // not stop at a match: of several pairs with the same description, the last one sets
    // filterIndex.
    for (std::size_t i = 0; i < filters_.size(); ++i)
        if (selected == ToQString(filters_[i].description) || selected == nameFilters.at(static_cast<int>(i)))
            filterIndex = static_cast<int>(i) + 1;
    return chosen_.empty() ? IDCANCEL : IDOK;
}

} // namespace vlm::ui
