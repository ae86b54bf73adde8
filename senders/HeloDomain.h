// The domain a client names in HELO or EHLO when its settings name none: the local host's official
// name as the resolver gives it, else the host name as the system gives it, whatever its length, else
// the address literal of the loopback address (RFC 5321 4.1.3). Never empty.
#pragma once

#include <string>

std::string KVBLocalHeloDomain();
