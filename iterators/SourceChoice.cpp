/*
 * Shared helpers that keep a page's source list and name field in step.
 */
#include "iterators/SourceChoice.h"

#include "framework/ui/VariableEdit.h"
#include "framework/ui/VariableEditImpl.h"

#include <QComboBox>

// Appends without clearing, so the list must start empty for its positions to match
// KVBSourceAtListIndex.
void KVBFillSourceList(QComboBox& list) {
    for (const char* item : kKVBSourceListItems)
        list.addItem(item);
}

void KVBFollowSourceChoice(const QComboBox* list, QWidget* field, CKVBVariableEditImpl& edit) {
    // A missing list is treated like one with nothing selected, index -1.
    const LONG source = KVBSourceAtListIndex(list ? list->currentIndex() : -1);
    edit.SetPlaceholderForm(FALSE);
    edit.SetVariableNameMode(source == kKVBCustomVariableSource ? TRUE : FALSE);
    if (field)
        field->setEnabled(source == kKVBHeaderFieldSource || source == kKVBCustomVariableSource);
}

std::string KVBStoredSourceName(LONG source, const std::string& name) {
    return source == kKVBCustomVariableSource ? KVBVariableIdentifier(name) : name;
}
