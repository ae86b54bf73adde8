// velmora configure RULES RULE [COMPONENT|-] [--snapshot DIR]: shows the configuration sheet of one
// component of a rule set saved as component text, as the host does when the user edits it, and
// saves the rule set back into the same file when the sheet ends with OK.
//
// RULE names a rule by its script name, else by its title when exactly one rule has that title.
// COMPONENT names a component of that rule by its script name, conditions of condition items and the
// components of their holders included; without it, or with "-", the rule itself is configured. A
// component is given its rule as context, and the rule is linked to its rule set while the sheet is
// open, so that pages reach the rule's components and the set's variables.
//
// Saving replaces the file safely (RuleSetFile.h). A rule set that did not load whole (a block whose
// class is not registered, or blocks after the rule set's) is not configured: saving would lose them.
//
// The sheet needs a user: without a display, or on a platform that shows nothing (offscreen), and
// without a stand-in for the user (platform/ui/Modal.h) the command fails at once. --snapshot DIR
// renders each page of every dialog shown into DIR instead, offscreen (platform/ui/Snapshot.h),
// cancels it and saves nothing; a component that shows no dialog gives no picture.
//
// Output, one line each: "LABEL: saved PATH" after OK, "LABEL: cancelled, nothing saved" otherwise,
// with --snapshot each picture's path or "LABEL: shows no dialog"; LABEL is the rule's script name,
// followed by "/" and the component's when one is named. "--" ends the options.
#pragma once

#include "host/commands/Command.h"

namespace vlm::host {

extern const Command ConfigureCommand;

} // namespace vlm::host
