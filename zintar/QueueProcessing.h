// The edit lock of the spreadsheet components' configuration sheets.
#pragma once

// True, after telling the user in a message box on the host's window, while the host processes its
// message queue; false otherwise, and when the host's system object cannot be reached (no host: no
// queue to protect).
bool KVBCheckQueueProcessing();
