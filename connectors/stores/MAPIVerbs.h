// The message verbs the rules send a MAPI account's messages (message.DoVerb): the positions of the
// Message Actor's list of actions, each carried out at once on the message the filter opened last, in
// the filter's folder.
#pragma once

#include "connectors/stores/MAPISource.h"
#include "framework/interfaces/MessageInterface.h"

enum KVBMAPIVerb : LONG {
    kMAPIVerbMove = 0,
    kMAPIVerbCopy = 1,
    kMAPIVerbDelete = 2,
    kMAPIVerbMarkRead = 3,
    kMAPIVerbMarkUnread = 4,
    kMAPIVerbMarkDeleted = 5,
    kMAPIVerbUnmarkDeleted = 6,
    kMAPIVerbMarkHidden = 7,
    kMAPIVerbUnmarkHidden = 8,
    kMAPIVerbMarkHighlighted = 9,
    kMAPIVerbUnmarkHighlighted = 10,
    kMAPIVerbMarkTagged = 11,
    kMAPIVerbUnmarkTagged = 12,
    // Puts the message's hex entry identifier into the script variable given as the first parameter.
    kMAPIVerbEntryId = 1001,
};

// The verb's result for the rule: 1 when the store call succeeded (a warning counts as success), and
// for the entry-identifier verb and any verb number that names no action; 0 when the store call failed,
// when the destination of a move or copy is empty or does not open as a folder, for a message of another
// account (its Account differs from the account's Name) and while the source is not open. param1 is the
// destination folder's hex entry identifier for moving and copying.
LONG KVBMAPIDoVerb(CKVBMAPISource& source, IKVBUser* account, LONG verb, IKVBMessage* message,
                   const VARIANT& param1);
