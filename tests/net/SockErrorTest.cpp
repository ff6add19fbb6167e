// The error texts and the composition of exception messages.
#include "net/SockError.h"

#include <gtest/gtest.h>

namespace {

// Returns the message of the ESockError that RaiseSockError throws, or "nothing raised" if nothing
// is thrown.
std::string MessageOf(int error, int context) {
    try {
        RaiseSockError(error, context);
    } catch (const ESockError& e) {
        return e.what();
    }
    return "nothing raised";
}

TEST(ErrorText, LooksNumbersUpInTheTable) {
    struct Case {
        int number;
        const char* text;
    } cases[] = {
        {0, ""},
        {10048, "Address already in use"},
        {10013, "Permission denied"},
        {10101, "Socket Disconnected"},
        {11003, "Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
        {20013, "Error %d (%s) listining"},
        {20026, "No Socket Class Defined"},
        {99, "Unknown Error 99"},
        {10000, "Unknown Error 10000"},
        {10067 + 30, "Unknown Error 10097"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorText(c.number), c.text) << c.number;
    }
}

TEST(RaiseSockError, ComposesContextAndError) {
    struct Case {
        int error;
        int context;
        const char* message;
    } cases[] = {
        {10093, 0, "Successful WSASTARTUP not yet performed"},
        {0, 20018, "Socket not open"},
        {10061, 20008, "Error 10061 (Connection refused) connecting"},
        {12345, 20015, "Error 12345 (Unknown Error 12345) sending"},
        {10048, 20007, "Error 10048 (Address already in use) Binding Socket"},
        {10013, 20007, "Error 10013 (Permission denied) Binding Socket"},
        {10054, 20017, "No address specified"},  // no placeholders: the error is not shown
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageOf(c.error, c.context), c.message) << c.error << "/" << c.context;
    }
}

TEST(RaiseSockError, RaisesTheSocketLayersOwnException) {
    // Both checks hold, so ESockError derives from std::runtime_error and generic handlers catch
    // it.
    EXPECT_THROW(RaiseSockError(10048, ctxBinding), ESockError);
    EXPECT_THROW(RaiseSockError(10048, ctxBinding), std::runtime_error);
}

}  // namespace
