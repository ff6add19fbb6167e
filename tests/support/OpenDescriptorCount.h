// How many file descriptors this process holds open, for tests that check nothing leaks one.
#pragma once

// Open file descriptors of this process (counted in /proc/self/fd, so compare two counts).
int OpenDescriptorCount();
