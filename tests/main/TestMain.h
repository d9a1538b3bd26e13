// What a test program adds to the main function every test program shares: listeners of its own, which
// the main appends after GoogleTest's printer once the flags are read, so that a listener's failure
// reported when a test ends still counts for that test and is printed with it.
#pragma once

#include <gtest/gtest.h>

namespace testsupport {

using TestListenerFactory = testing::TestEventListener* (*)();

// Called from a static initialiser of the program's own support code; the main makes the listener (the
// program's state at that moment is the one before any test) and GoogleTest owns it. Returns true.
bool AddTestListener(TestListenerFactory make);

} // namespace testsupport
