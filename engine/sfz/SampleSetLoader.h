#pragma once

#include "engine/SharedFileCache.h"
#include "engine/sfz/AudioSampleLoader.h"

#include <functional>
#include <memory>
#include <vector>

/** One decoded sample file as the process shares it: what loadAudioSample gave, never
    changed afterwards, and the bytes its decoding took from the instrument's memory
    budget (what every later instrument using it is charged too). */
struct SharedSample
{
    SampleData data;
    juce::int64 budgetBytes = 0;
};

/** The decoded samples of every SFZ instrument of the process, one copy per file version
    (see SharedFileCache). */
SharedFileCache<SharedSample>& sharedSamples();

/** How one instrument's samples are loaded. */
struct SampleSetOptions
{
    juce::int64 memoryBudget = 0; // bytes all the samples may take together
    int threads = 0;              // decoding threads; 0: the machine's hardware threads, 1: this thread only

    /** Asked now and then, by several threads at once; true ends the load early (it then
        fails with an empty message). May be empty. */
    std::function<bool()> stop;
};

/** Decodes the distinct sample files of one instrument (in the order the instrument first
    names them), each through sharedSamples(): a file another instrument of the process
    holds is not decoded again. With more than one thread, files are decoded side by side
    on this thread and on helpers of this call's own, each taking the next file in turn,
    all drawing on one memory budget; the result is what one thread would give going
    through the files in order: the same copies on success, and on failure the message of
    the first file, in that order, that would fail (a sample that meets the budget only
    because later ones were decoded first is decoded again in order). This waits only for
    files a helper has begun, never for a helper to start: every file begun is finished
    when this returns, and a helper that starts later finds nothing left to do.

    On success out holds one copy per file, in order. Failure: false with the sample
    loader's message, or with an empty message when stop asked to end.
    Loading thread only, without the engine's lock. Throws std::bad_alloc as the sample
    loader would, on this thread.
*/
bool loadSampleSet (juce::AudioFormatManager& formats, const std::vector<juce::File>& files,
                    const SampleSetOptions& options, std::vector<std::shared_ptr<const SharedSample>>& out,
                    juce::String& error);
