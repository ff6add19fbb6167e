// Runs the program's event loop from a test, bounded in time, so a test can wait for what the
// socket layer and the watch do in their handlers.
#pragma once

#include <chrono>
#include <functional>

// Runs the event loop until the condition holds or the limit has passed; returns the condition.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5));
// Runs the event loop for a while, for tests that show something does not happen.
void PumpFor(std::chrono::milliseconds duration);
