// A test-only program: one "host process" doing library and preset work on a shared
// settings folder. The multi-process test starts several at once.
//
//   tavrin_library_work_driver <app-data root> <process number> <operations> <seed> <instrument> <result file>
//
// <app-data root> holds "config" (roaming), "data" (common) and "home". The driver imports
// <instrument>, renames, favourites and removes its own imports, favourites patches of the
// shared starter sound "Shared.sf2", hides its own starter sounds ("Starter <n>-<i>.sf2"),
// adds and deletes custom presets and selects libraries, then writes to <result file> what
// a fresh processor must show: one line per fact ("library <id> <name>", "removed <id>",
// "favorite <id> <bank> <program>", "hidden <file name>", "preset <id>", "deletedpreset <id>"),
// and "failed <what>" for an operation that reported a failure. Exit code 0 when it ran.

#include "plugin/BrindleAudioProcessor.h"

#include "tests/support/DriverAppData.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

namespace
{
    // Holds one process's operations on the processor together with its own record of what a fresh
    // processor should show. Each operation updates the record only after the processor call
    // reports success, and report() turns the record into the result file's lines.
    struct Work
    {
        BrindleAudioProcessor& processor;
        int number;
        juce::File instrument;
        juce::Random random;

        std::map<juce::String, juce::String> libraries;   // own live imports: identifier -> name
        // Identifiers this process removed successfully; an identifier leaves libraries when it
        // enters here.
        std::set<juce::String> removed;
        // Favourites as (library identifier, bank, program); toggling the same key twice takes it
        // out again.
        std::set<std::tuple<juce::String, int, int>> favorites;
        // hideable lists this process's own starter file names still to hide, in sorted order;
        // hide() moves each name from it to hidden on success.
        juce::StringArray hidden, hideable;
        std::set<juce::String> presets, deletedPresets;
        // Each entry is the operation's label followed by the processor's status message at the
        // time of the failure.
        juce::StringArray failures;
        juce::String sharedStarter;   // the identifier of "Shared.sf2"

        // Searches a fresh editor snapshot on every call, so the index matches the processor's
        // current list rather than one cached earlier; returns -1 when the identifier is absent.
        int indexOf (const juce::String& identifier) const
        {
            const auto snapshot = processor.getEditorSnapshot();
            for (size_t i = 0; i < snapshot.libraries.size(); ++i)
                if (snapshot.libraries[i].identifier == identifier)
                    return static_cast<int> (i);
            return -1;
        }

        // Matches only included (starter) entries by the file name of their stored path, so an
        // import with the same file name is never picked; -1 when none matches.
        int indexOfStarter (const juce::String& fileName) const
        {
            const auto snapshot = processor.getEditorSnapshot();
            for (size_t i = 0; i < snapshot.libraries.size(); ++i)
                if (snapshot.libraries[i].isIncludedContent && juce::File (snapshot.libraries[i].storedFilePath).getFileName() == fileName)
                    return static_cast<int> (i);
            return -1;
        }

        // Picks a uniformly random identifier from this process's live imports by advancing a map
        // iterator. It returns an empty string when there are none, which every caller treats as
        // nothing to do.
        juce::String anyOwnLibrary()
        {
            if (libraries.empty())
                return {};
            auto it = libraries.begin();
            std::advance (it, random.nextInt (static_cast<int> (libraries.size())));
            return it->first;
        }

        // The status message is read right after the failed call, so the report carries the
        // processor's own reason.
        void fail (const juce::String& what)
        {
            failures.add (what + ": " + processor.getEditorSnapshot().statusMessage);
        }

        void import()
        {
            // A failed import records a failure and leaves libraries unchanged.
            if (! processor.importSoundFont (instrument, false))
                return fail ("import");

            // The new entry is the selected one.
            const auto snapshot = processor.getEditorSnapshot();
            // Index -1 means the import left nothing selected, so there is no entry to record.
            if (snapshot.selectedLibraryIndex < 0)
                return fail ("import selected nothing");
            const auto& entry = snapshot.libraries[static_cast<size_t> (snapshot.selectedLibraryIndex)];
            // Assigning by identifier means an import that yields an identifier already held only
            // refreshes its name.
            libraries[entry.identifier] = entry.displayName;
        }

        void rename (int step)
        {
            const auto id = anyOwnLibrary();
            const auto name = "P" + juce::String (number) + " R" + juce::String (step);
            if (id.isEmpty())
                return;
            // The index is looked up at the moment of the rename, so it reflects the current list.
            if (! processor.renameLibrary (indexOf (id), name))
                return fail ("rename");
            libraries[id] = name;
        }

        void toggleFavorite (const juce::String& id, int bank, int program)
        {
            // id may be the shared starter's identifier, which stays empty when Shared.sf2 was not
            // listed at start; then nothing is toggled or recorded.
            if (id.isEmpty())
                return;
            if (! processor.toggleFavorite (indexOf (id), bank, program))
                return fail ("favorite");
            const auto key = std::make_tuple (id, bank, program);
            // Erase-or-insert mirrors the toggle: erase returns 0 when the key was absent, so it
            // is added; otherwise the erase itself records the un-favouriting.
            if (favorites.erase (key) == 0)
                favorites.insert (key);
        }

        void remove()
        {
            const auto id = anyOwnLibrary();
            if (id.isEmpty())
                return;
            if (! processor.removeLibrary (indexOf (id)))
                return fail ("remove");
            libraries.erase (id);
            removed.insert (id);
            // Favourites of the removed library leave the record too, so the report never lists a
            // favourite for an identifier it reports as removed.
            for (auto it = favorites.begin(); it != favorites.end();)
                it = std::get<0> (*it) == id ? favorites.erase (it) : std::next (it);
        }

        // Hiding a starter is removing it from the list. Each name is tried once, since it leaves
        // hideable before the call whether or not the call succeeds.
        void hide()
        {
            if (hideable.isEmpty())
                return;
            const auto name = hideable[0];
            hideable.remove (0);
            if (! processor.removeLibrary (indexOfStarter (name)))
                return fail ("hide " + name);
            hidden.add (name);
        }

        bool waitForLoad()
        {
            // 12000 rounds of at most 5 ms of dispatching bound the wait at about 60 seconds; the
            // loop ends early once no restore is in progress.
            for (int i = 0; i < 12000 && processor.isRestoreInProgress(); ++i)   // at most a minute
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            // Success needs both a finished restore and a non-empty loaded path in the engine.
            return ! processor.isRestoreInProgress() && processor.getEngine().getLoadedPath().isNotEmpty();
        }

        void addPreset (int step)
        {
            const auto id = anyOwnLibrary();
            if (id.isEmpty())
                return;
            // The custom preset is added against the loaded library, so the chosen import is
            // loaded first and its background restore awaited.
            if (! processor.loadImportedLibrary (indexOf (id)) || ! waitForLoad())
                return fail ("load for a custom preset");
            if (! processor.addCustomPreset ("P" + juce::String (number) + " C" + juce::String (step)))
                return fail ("custom preset");
            // The identifier recorded is whatever the processor reports as the active custom
            // preset after the add.
            presets.insert (processor.getActiveCustomSoundPreset());
        }

        void deletePreset()
        {
            if (presets.empty())
                return;
            // Takes the smallest identifier in the set; on success it moves from presets to
            // deletedPresets.
            const auto id = *presets.begin();
            if (! processor.renameOrDeleteCustomPreset (id, {}, true))
                return fail ("delete custom preset");
            presets.erase (id);
            deletedPresets.insert (id);
        }

        void select()
        {
            const auto count = static_cast<int> (processor.getEditorSnapshot().libraries.size());
            // nextInt (count + 1) - 1 ranges over -1 to count - 1. With 3 libraries it picks -1,
            // 0, 1 or 2, so selecting nothing is one of the choices. Nothing is recorded for a
            // selection.
            processor.selectLibrary (random.nextInt (count + 1) - 1);
        }

        void run (int operations)
        {
            for (int step = 0; step < operations; ++step)
            {
                // While this process has no live imports every step imports, since most other
                // operations need one of its own libraries.
                if (libraries.empty())
                {
                    import();
                    continue;
                }

                // Ten equally likely cases; 8 and 9 both fall to select, so selection takes two
                // tenths of the steps.
                switch (random.nextInt (10))
                {
                    case 0:  import(); break;
                    case 1:  rename (step); break;
                    case 2:  toggleFavorite (anyOwnLibrary(), 0, random.nextInt (4)); break;
                    // Programs number * 100 + 0..2 keep processes apart on the shared starter.
                    // Process 3 only toggles programs 300 to 302, so no two processes toggle the
                    // same favourite.
                    case 3:  toggleFavorite (sharedStarter, 0, number * 100 + random.nextInt (3)); break;
                    case 4:  addPreset (step); break;
                    case 5:  deletePreset(); break;
                    case 6:  remove(); break;
                    case 7:  hide(); break;
                    default: select(); break;
                }
                // Delivers pending messages for up to 1 ms before the next operation.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            }
            // Any restore still running is awaited so the processor is settled before the report
            // is built.
            waitForLoad();
        }

        juce::String report() const
        {
            // Maps and sets iterate in sorted order, so the lines within each group come out
            // sorted. The trailing newline also ends the last line.
            juce::StringArray lines;
            for (const auto& [id, name] : libraries)
                lines.add ("library " + id + " " + name);
            for (const auto& id : removed)
                lines.add ("removed " + id);
            for (const auto& [id, bank, program] : favorites)
                lines.add ("favorite " + id + " " + juce::String (bank) + " " + juce::String (program));
            for (const auto& name : hidden)
                lines.add ("hidden " + name);
            for (const auto& id : presets)
                lines.add ("preset " + id);
            for (const auto& id : deletedPresets)
                lines.add ("deletedpreset " + id);
            for (const auto& failure : failures)
                lines.add ("failed " + failure);
            return lines.joinIntoString ("\n") + "\n";
        }
    };
}

int main (int argc, char* argv[])
{
    // Exit code 2 marks wrong usage, 1 a result file that could not be written, and 0 a completed
    // run.
    if (argc != 7)
    {
        std::cerr << "usage: tavrin_library_work_driver <app-data root> <process number> <operations> <seed> <instrument> <result file>\n";
        return 2;
    }

    // The app-data folders are pointed at the root before any processor exists, so the processor
    // uses the shared settings folder under it.
    testsupport::pointAppDataAt (juce::File { juce::String::fromUTF8 (argv[1]) });
    const int number = juce::String (argv[2]).getIntValue();
    const int operations = juce::String (argv[3]).getIntValue();
    const auto seed = juce::String (argv[4]).getLargeIntValue();
    const juce::File instrument { juce::String::fromUTF8 (argv[5]) };
    const juce::File resultFile { juce::String::fromUTF8 (argv[6]) };

    // JUCE is initialised before the processor is made and outlives it.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::String report;
    {
        // The inner scope destroys the processor before the result file is written.
        BrindleAudioProcessor processor;
        Work work { processor, number, instrument, juce::Random (seed) };

        // Only the libraries listed at start-up are scanned. Shared.sf2 supplies the shared
        // starter's identifier, and names starting with "Starter <number>-" are this process's to
        // hide.
        const auto snapshot = processor.getEditorSnapshot();
        for (const auto& entry : snapshot.libraries)
        {
            const auto fileName = juce::File (entry.storedFilePath).getFileName();
            if (entry.isIncludedContent && fileName == "Shared.sf2")
                work.sharedStarter = entry.identifier;
            if (entry.isIncludedContent && fileName.startsWith ("Starter " + juce::String (number) + "-"))
                work.hideable.add (fileName);
        }
        // Sorted case-sensitively, so hide() works through the names in a fixed order.
        work.hideable.sort (false);

        work.run (operations);
        report = work.report();
    }

    return resultFile.replaceWithText (report) ? 0 : 1;
}
