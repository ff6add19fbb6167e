// The text of the exception of one type that an action raises, for tests that compare failure
// messages. An exception of another type is not caught, so it fails the test where it escapes.
#pragma once

#include <string>

inline const char* const noFailure = "no failure";

template <typename Exception, typename Action>
std::string FailureText(Action action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return noFailure;
}
