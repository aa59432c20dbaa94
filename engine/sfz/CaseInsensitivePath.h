#pragma once

#include <juce_core/juce_core.h>

/** When file does not exist, looks for it component by component ignoring letter case
    (at each level the exact name first, then the first case-insensitive match in name
    order) and returns the real path found. Returns file unchanged when it exists or when
    some component has no match. Instruments written on Windows name their samples and
    includes in any letter case; on a case-sensitive file system this finds them. */
juce::File findFileIgnoringCase (const juce::File& file);
