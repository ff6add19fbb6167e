/*
 * Keeps one process-wide error display function and a terminating flag. ShowError calls the
 * installed function, or writes a prefixed line to stderr when none is set. ShowCurrentException
 * rethrows the active exception to get its what() text.
 */
#include "platform/ApplicationErrors.h"

#include <exception>
#include <iostream>

namespace platform {
namespace {

ErrorDisplay& CurrentDisplay() {
    // A function-local static is built on first use, so it is ready even for callers running
    // during static initialisation.
    static ErrorDisplay display;
    return display;
}

bool terminating = false;

}  // namespace

void SetErrorDisplay(ErrorDisplay display) {
    CurrentDisplay() = std::move(display);
}

void ShowError(const std::string& text) {
    if (CurrentDisplay()) {
        CurrentDisplay()(text);
    } else {
        std::cerr << "zembrik: " << text << '\n';
    }
}

void ShowCurrentException() {
    try {
        throw;
    } catch (const std::exception& e) {
        ShowError(e.what());
    } catch (...) {
        ShowError("Unknown error");
    }
}

void SetTerminating(bool value) {
    terminating = value;
}
bool IsTerminating() {
    return terminating;
}

}  // namespace platform
