// What tests can set in and read back from the Android stand-in. Properties are set with property_set.
#pragma once

#include <cutils/properties.h>

#include <string>
#include <vector>

class AndroidControl {
public:
    // Forgets the log and the trace, turns tracing off, and takes the properties from KORVIA_PROPERTIES again.
    static void Reset();

    // The records since the last call, oldest first, each as "<tag>: <text>".
    static std::vector<std::string> TakeLog();

    // Turns the graphics tag on or off. No other thread may be tracing.
    static void EnableTracing(bool enable = true);

    // The events since the last call: "B|name", "E", "S|name|cookie", "F|name|cookie" and "C|name|value".
    static std::vector<std::string> TakeTrace();

private:
    static void ResetProperties();
};
