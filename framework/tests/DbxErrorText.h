// The text of the folder-file reader's failure in action, for tests of damaged files.
#pragma once

#include "framework/dbx/DbxException.h"

#include <functional>
#include <string>

inline std::string DbxErrorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const DbxException& e) {
        return e.what();
    }
    return "<no exception>";
}
