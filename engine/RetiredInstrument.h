#pragma once

#include "engine/SfzBridge.h"
#include "engine/sf2/SamplePool.h"

struct Sf2Synth;

/** An instrument the engine has swapped out: its SF2 synthesizer or SFZ state, owned here
    so that it is freed after the engine's lock is released, and by a processor after
    processing resumes. Freeing a large SoundFont's pool unmaps hundreds of megabytes,
    which takes a tenth of a second or more: under the lock the audio thread would wait
    that long. The sample block a SoundFont load that ended early had begun to fill is
    handed on the same way.

    Destroying it, or release(), frees what it holds (sample data shared with other
    instruments stays until its last holder goes). Move-only. Never on the audio thread.
*/
class RetiredInstrument
{
public:
    RetiredInstrument() = default;
    RetiredInstrument (Sf2Synth* synth, SfzStatePtr sfz) noexcept;
    explicit RetiredInstrument (SamplePool unfinishedSamples) noexcept;
    ~RetiredInstrument();

    RetiredInstrument (RetiredInstrument&& other) noexcept;
    /** Frees what this held before taking other's. */
    RetiredInstrument& operator= (RetiredInstrument&& other) noexcept;

    RetiredInstrument (const RetiredInstrument&) = delete;
    RetiredInstrument& operator= (const RetiredInstrument&) = delete;

    bool empty() const noexcept { return sf2Synth == nullptr && sfzState == nullptr && unfinished.empty(); }

    /** Frees what this holds now; empty afterwards. */
    void release() noexcept;

private:
    Sf2Synth* sf2Synth = nullptr;
    SfzStatePtr sfzState;
    SamplePool unfinished;
};
