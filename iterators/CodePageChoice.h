// The "Default Encoding:" list of the Attachments and Message Parts Modifier pages: which code page
// it proposes for a stored "CodePage", and reading the choice back.
#pragma once

#include "platform/ui/ComboBox.h"

// The stored code page when it is not 0; else the REG_DWORD "DefaultCodePage" under the product's
// "Options" key when that is set and not 0; else the system's ANSI code page.
LONG KVBProposedCodePage(LONG stored);

// Fills list with the known code pages (KVBFillCodePageCombo) and selects the item carrying
// codePage; nothing is selected when no item carries it.
void KVBShowCodePages(vlm::ui::ComboBox& list, LONG codePage);

// The code page of the selected item; fallback when nothing is selected.
LONG KVBChosenCodePage(const vlm::ui::ComboBox& list, LONG fallback);
