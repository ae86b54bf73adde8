// What Boost says of an expression that does not compile, for the tests of traces that quote it.
#pragma once

#include <boost/regex.hpp>

#include <string>

inline std::string RegexErrorText(const char* expression) {
    try {
        boost::regex compiled(expression);
    } catch (const boost::regex_error& e) {
        return e.what();
    }
    return "(compiled)";
}
