// Handle types of the window calls.
#pragma once

struct HWND__;
using HWND = HWND__*;
