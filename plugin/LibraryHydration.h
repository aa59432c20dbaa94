#pragma once

#include "plugin/LibraryModel.h"

#include <functional>
#include <vector>

// The steps of one hydration run, which fills the empty preset caches of the library
// list. Collecting and storing run under the caller's libraryLock; scanning runs with no
// lock held, because the list may change meanwhile: results find their library again by
// identifier, never by index.
namespace hydration
{
    struct WorkItem
    {
        juce::String identifier;
        juce::String path;   // the stored file's full path on this system (empty when not absolute here)
    };

    struct Result
    {
        juce::String identifier;
        std::vector<PresetInfo> presets;
    };

    /** The preset scan: SoundFontEngine::scanSoundFontPresets, or a fake in tests. */
    using ScanFunction = std::function<bool (const juce::File&, std::vector<PresetInfo>&, juce::String&)>;

    /** Caller holds libraryLock. One item per library with an empty cache and a
        non-empty stored path, in list order.
    */
    std::vector<WorkItem> collectWork (const std::vector<ImportedLibrary>& libraries);

    /** No lock held. Scans each item in order, logging each and every failed or empty scan. */
    std::vector<Result> scanAll (const std::vector<WorkItem>& work, const ScanFunction& scan);

    /** Caller holds libraryLock. Stores each result into the first library with its
        identifier whose cache is still empty; true when anything was stored.
    */
    bool storeResults (std::vector<ImportedLibrary>& libraries, const std::vector<Result>& results);
}
