// The dial-up library the KVBRAS tests build: it answers from a control block the test fills, reached
// through the exported FakeRasFreshControl of the same loaded library.
#pragma once

#include "platform/ras/Ras.h"

#include <string>
#include <vector>

struct FakeRasConnection {
    HRASCONN handle;
    std::string entry;
    RASCONNSTATE state;
};

struct FakeRasControl {
    // How the first (sizing) call of a listing answers.
    enum class Sizing {
        AsTheLibrary,          // ERROR_BUFFER_TOO_SMALL beyond one record, else success
        SuccessWithAllCounted, // success, fills one record, yet counts and sizes the whole list
        TooSmallOfSizeZero,    // ERROR_BUFFER_TOO_SMALL reporting a size of 0
        Failure,               // ERROR_CANNOT_OPEN_PHONEBOOK
    };

    std::vector<FakeRasConnection> connections;
    std::vector<std::string> entries;
    Sizing sizing = Sizing::AsTheLibrary;
    bool failSecondCall = false;
    // The second call counts this many more records than it wrote (a library not to be trusted).
    DWORD overCount = 0;

    // What the library saw.
    std::vector<HRASCONN> hungUp;
    int listingCalls = 0;
    bool wrongSizeSeen = false;
};

using FakeRasFreshControlFunction = FakeRasControl* (*)();
