#pragma once

#include <juce_core/juce_core.h>

/** Appends one line to debug.log in the roaming maker's folder:
    "YYYY-MM-DD HH:MM:SS [thread <id>] <message>\n".

    Always on and callable from any thread except the audio thread (it opens the file for
    every line). One process-wide lock serialises whole lines; it is the innermost lock of
    the system. A line that cannot be written is dropped silently.
*/
void debugLog (const juce::String& message);

/** Logs "BEGIN <tag>" when made and "END <tag> (<ms with one decimal> ms)" when it goes
    out of scope, however the scope is left. The tag is the operation and its arguments.
*/
class ScopedTimer
{
public:
    explicit ScopedTimer (juce::String tag);
    ~ScopedTimer();

    ScopedTimer (const ScopedTimer&) = delete;
    ScopedTimer& operator= (const ScopedTimer&) = delete;

private:
    juce::String tag;
    double startMs;
};
