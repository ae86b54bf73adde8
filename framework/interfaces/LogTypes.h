// The types of debug lines and log entries: the flags of IKVBDebugger::WriteLog and the type of
// IKVBLogger::Write. They are written as numbers into the log file and handed to the debug views,
// which tell entries apart by them, so the values are fixed.
#pragma once

#include "platform/com/Types.h"

// Opens a run, or an entry the framework's log routine writes straight to the logger: the host's
// logger takes it as the start of what follows.
inline constexpr LONG kKVBLogStart = -1;
// A plain line: a component's trace, a run's start and end marks, a component that succeeded.
inline constexpr LONG kKVBLogPlain = 0;
// A warning raised by a rule (the debug alert's warning type).
inline constexpr LONG kKVBLogWarning = 1;
// A component failed or reports an error.
inline constexpr LONG kKVBLogError = 2;
// A rule started or succeeded.
inline constexpr LONG kKVBLogRule = 4;
// A rule failed.
inline constexpr LONG kKVBLogRuleFailed = 5;
