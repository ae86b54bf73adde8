// The bits of an account's Flags (IKVBUser::get_Flags) and the masks each kind's sheet owns: on OK a
// sheet clears its mask and then sets the bits its pages hold, keeping every other bit.
#pragma once

#include "platform/com/Types.h"

// Bits every kind shares.
inline constexpr LONG kKVBAccountDetailedLog = 0x1;
inline constexpr LONG kKVBAccountRemoveMessages = 0x2;
// Set by nothing here; the POP3, Unix, RFC 822, MAPI and Simple MAPI sheets clear it on OK.
inline constexpr LONG kKVBAccountReserved4 = 0x4;
inline constexpr LONG kKVBAccountCheckMinutes = 0x8;
inline constexpr LONG kKVBAccountCheckHours = 0x10;
inline constexpr LONG kKVBAccountCheckManually = 0x20;
inline constexpr LONG kKVBAccountCheckDaily = 0x40;
// Set by the host while a message of the account is processed; blocks clearing the history.
inline constexpr LONG kKVBAccountProcessing = 0x100;
// "Process Only New Messages": set when the box is NOT checked in the POP3 kind, when it IS checked
// in every other kind.
inline constexpr LONG kKVBAccountNewMessagesOnly = 0x200;
inline constexpr LONG kKVBAccountScheduleBits =
    kKVBAccountCheckMinutes | kKVBAccountCheckHours | kKVBAccountCheckManually | kKVBAccountCheckDaily;

// IMAP.
inline constexpr LONG kKVBImapUnreadOnly = 0x400;
inline constexpr LONG kKVBImapFlaggedOnly = 0x20000;
inline constexpr LONG kKVBImapAnsweredOnly = 0x40000;

// Unix mailbox. The sheet and the broker filter read these two names, so each switch turns on only
// its own setting.
inline constexpr LONG kKVBUnixCustomLock = 0x10000;
inline constexpr LONG kKVBUnixBrokerLogin = 0x20000;

// RFC 822 directory.
inline constexpr LONG kKVBRfc822Mask = 0x10000;
inline constexpr LONG kKVBRfc822CustomLock = 0x20000;
inline constexpr LONG kKVBRfc822BrokerLogin = 0x40000;

// Eudora, Outlook Express, MAPI and Simple MAPI.
inline constexpr LONG kKVBAccountBrokerLogin = 0x10000;

// MAPI and Simple MAPI: the General page's boxes and the Advanced page's profile switches (the
// domain only in the MAPI kind).
inline constexpr LONG kKVBMapiUnreadOnly = 0x400;
inline constexpr LONG kKVBMapiIncludeAttachments = 0x800;
inline constexpr LONG kKVBMapiProfilePassword = 0x2000;
inline constexpr LONG kKVBMapiProfileName = 0x4000;
inline constexpr LONG kKVBMapiProfileDomain = 0x80000;

// The bits each kind's sheet clears on OK before setting its pages' bits.
inline constexpr LONG kKVBPop3SheetMask = 0x27F;
inline constexpr LONG kKVBImapSheetMask = 0x6067B;
inline constexpr LONG kKVBRfc822SheetMask = 0x7027F;
inline constexpr LONG kKVBUnixSheetMask = 0x3027F;
inline constexpr LONG kKVBEudoraSheetMask = 0x10279;
inline constexpr LONG kKVBOutlookExpressSheetMask = 0x10279;
inline constexpr LONG kKVBMapiSheetMask = 0x96E7D;
inline constexpr LONG kKVBSimpleMapiSheetMask = 0x16E7F;
