// The trigger runtime.
//
// Least form until the trigger runtime exists: the world tells it when the location changes.
#pragma once

class CTriggers {
public:
    // Rebuilds the active trigger list for the current location; counts the requests until triggers exist.
    static void ResetForLocation();
    static int resetCount;
};
