// The log line of a processor run that failed for a reason other than a file call: logged as an error
// under the component's RenderTitle to the attached debugger and, in any case, to the host's logger.
#pragma once

#include "framework/interfaces/DebuggerInterface.h"
#include "framework/layers/ComponentInterface.h"

#include <string>

void KVBLogComponentFailure(IKVBDebugger* debugger, IKVBComponent* descriptor, const std::string& text);
// The same as a warning: what a run that goes on did that its user should hear of.
void KVBLogComponentWarning(IKVBDebugger* debugger, IKVBComponent* descriptor, const std::string& text);
