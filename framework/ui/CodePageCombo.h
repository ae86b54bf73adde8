// KVBFillCodePageCombo: fills a combo box with the character sets a page may offer for a message
// or a body: the rows of the built-in table (in its order, each with its display name and its
// code page as item data) whose code page the code-page service (IMultiLanguage) lists for mail
// and news as valid. A sorted combo box sorts them.
#pragma once

#include "platform/ui/ComboBox.h"

// The index of codePage's entry once the list is filled (a sorted list may have moved it since it
// was added), 0 when it is not listed or the service cannot be created (then nothing is listed).
int KVBFillCodePageCombo(vlm::ui::ComboBox& combo, UINT codePage);
