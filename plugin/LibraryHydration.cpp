/*
 * Runs one hydration pass in three steps. collectWork copies the identifier and full path of each
 * library whose preset cache is empty. scanAll calls the scan function on each copy. storeResults
 * writes the presets it found back into the list. Only WorkItem and Result values pass between the
 * steps, so nothing points into the library list while it is unlocked.
 */
#include "plugin/LibraryHydration.h"

#include "common/DebugLog.h"
#include "common/StoredPath.h"

namespace hydration
{
    std::vector<WorkItem> collectWork (const std::vector<ImportedLibrary>& libraries)
    {
        std::vector<WorkItem> work;
        for (const auto& library : libraries)
            if (library.presets.empty() && library.storedFilePath.isNotEmpty())
                work.push_back ({ library.identifier, storedpath::toFile (library.storedFilePath).getFullPathName() });

        return work;
    }

    std::vector<Result> scanAll (const std::vector<WorkItem>& work, const ScanFunction& scan)
    {
        std::vector<Result> results;
        for (const auto& item : work)
        {
            debugLog ("Hydrating library presets for " + item.identifier + " from " + item.path);

            std::vector<PresetInfo> presets;
            juce::String error;
            // An empty path skips the scan entirely. A scan that succeeds but finds no presets
            // also counts as a failure: it is logged, possibly with an empty error, and gives no
            // Result.
            const bool scanned = item.path.isNotEmpty() && scan (juce::File (item.path), presets, error);

            if (scanned && ! presets.empty())
                results.push_back ({ item.identifier, std::move (presets) });
            else
                debugLog ("Library hydration scan failed for " + item.path + ": " + error);
        }

        return results;
    }

    bool storeResults (std::vector<ImportedLibrary>& libraries, const std::vector<Result>& results)
    {
        bool stored = false;
        for (const auto& result : results)
        {
            for (auto& library : libraries)
            {
                if (library.identifier != result.identifier)
                    continue;

                // A cache that something else filled while the scan ran without the lock is kept,
                // not overwritten. The break stops at the first library with the identifier.
                if (library.presets.empty())
                {
                    library.presets = result.presets;
                    stored = true;
                }

                break;
            }
        }

        return stored;
    }
}
