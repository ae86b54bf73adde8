// The sheets of the kinds that read a local store by path: the Unix mailbox file and the RFC 822
// directory (General, Broker, Files, Advanced with the lock files, Processing, Scheduler). Their
// settings: Unix "File", "CustomLock", "LockFiles" and the custom-lock bit 0x10000 (login 0x20000);
// RFC 822 "Directory", "Mask", "CustomLock", "LockFiles", the mask bit 0x10000 and the custom-lock
// bit 0x20000 (login 0x40000). On OK each clears its mask (0x3027F, 0x7027F) and sets its pages' bits.
// The Eudora kind's sheet (General, Broker, Files, Processing, Scheduler) keeps the mailbox chosen in
// its folder dialog: "MailboxFile", "MailboxName", "CheckFile", "CustomFile", "CheckDir", "CustomDir";
// its mask is 0x10279, its login bit 0x10000. So are the Outlook Express kind's, whose sheet (the
// same pages) keeps the folder chosen in its folder dialog: "Folder", "FolderFile", "FolderDir",
// "Identity", "CheckCustomFile", "CheckSubFolders", "CustomFile", "CheckCustomDir", "CustomDir".
#pragma once

#include "framework/interfaces/AccountInterface.h"

HRESULT KVBRunUnixSheet(IKVBUser* account, bool& applied);
HRESULT KVBRunRFC822Sheet(IKVBUser* account, bool& applied);
HRESULT KVBRunEudoraSheet(IKVBUser* account, bool& applied);
HRESULT KVBRunOutlookExpressSheet(IKVBUser* account, bool& applied);
