/*
 * Fills the source list and fits the name field, and the name to be stored, to the chosen source.
 */
#include "parsers/SourceList.h"

#include "framework/layers/SourceCall.h"
#include "framework/ui/VariableEdit.h"
#include "framework/ui/VariableEditImpl.h"

#include <QComboBox>

void KVBFillSourceList(QComboBox& list) {
    // Items go in by table order, so on an empty list a combo index is also an index into
    // kKVBSourceListSources.
    for (const char* item : kKVBSourceListItems)
        list.addItem(item);
}

void KVBFollowSourceChoice(LONG source, QWidget* field, CKVBVariableEditImpl& edit) {
    const bool variable = source == vlm::kSourceCustomVariable;
    edit.SetPlaceholderForm(FALSE);
    edit.SetVariableNameMode(variable ? TRUE : FALSE);
    if (field)
        field->setEnabled(variable || source == vlm::kSourceHeaderField);
}

std::string KVBStoredSourceName(LONG source, const std::string& name) {
    return source == vlm::kSourceCustomVariable ? KVBVariableIdentifier(name) : name;
}
