// velmora accounts [--accounts FILE] [list | add KIND NAME [PROPERTY=VALUE...] | set NAME
// PROPERTY=VALUE... | remove NAME | configure NAME [--snapshot DIR]] [--password-stdin]: lists and
// changes the host's mail accounts (AccountsFile.h; FILE in place of the default file).
//
// list (the default) prints one line per account: its name, kind, source and schedule
// (AccountSettings.h), never its password. add makes an account of KIND (pop3, imap, unix, rfc822,
// eudora, oe, mapi, simplemapi, or the coclass name, any case; another is a usage error that lists
// them) named NAME, which no account may have
// yet, with what the host gives a new account of the kind (AccountKindSettings.h); set changes the
// account named NAME; remove takes it out. Settings are applied in order (AccountSettings.h), and a
// setting refused is a usage error (status 2); --password-stdin reads the password from standard input (to
// its end, one trailing line end dropped; nothing left fails), the only way a password is given, so that
// it never shows in a process list. Every change is written under the file's lock, or not at all.
//
// configure shows the account's sheet, as `velmora configure` shows a component's, and writes the file
// once after OK ("NAME: saved FILE", else "NAME: cancelled, nothing saved"; a history cleared on the
// sheet, which acts at once, is written after Cancel too: "NAME: history cleared in FILE"). The file
// is not locked while the sheet is open: the edited account then replaces the one in the file as it
// is by then, keeping what checks recorded meanwhile (history, LastChecked, ProcessedCount).
// --snapshot DIR renders the sheet's pages into DIR, offscreen, and writes nothing.
#pragma once

#include "host/commands/Command.h"

#include <string>

namespace vlm::host {

extern const Command AccountsCommand;

// `velmora help accounts`' lines after the usage: the properties, keys and Flags bits.
std::string AccountsCommandDetails();

} // namespace vlm::host
