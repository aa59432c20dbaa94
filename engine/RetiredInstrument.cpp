/*
 * Owns an instrument the engine swapped out, an SF2 synthesizer and SFZ state or an unfinished
 * sample pool, and frees it on destruction, move-assignment or release(). Moves hand everything
 * over and null the synthesizer pointer, so just one holder closes it.
 */
#include "engine/RetiredInstrument.h"

#include "engine/sf2/Sf2Synth.h"

#include <utility>

RetiredInstrument::RetiredInstrument (Sf2Synth* synth, SfzStatePtr sfz) noexcept
    : sf2Synth (synth), sfzState (std::move (sfz))
{
}

RetiredInstrument::RetiredInstrument (SamplePool unfinishedSamples) noexcept
    : unfinished (std::move (unfinishedSamples))
{
}

RetiredInstrument::~RetiredInstrument()
{
    release();
}

RetiredInstrument::RetiredInstrument (RetiredInstrument&& other) noexcept
    : sf2Synth (std::exchange (other.sf2Synth, nullptr)), sfzState (std::move (other.sfzState)),
      unfinished (std::move (other.unfinished))
{
}

RetiredInstrument& RetiredInstrument::operator= (RetiredInstrument&& other) noexcept
{
    if (this != &other)
    {
        release();
        sf2Synth = std::exchange (other.sf2Synth, nullptr);
        sfzState = std::move (other.sfzState);
        unfinished = std::move (other.unfinished);
    }
    return *this;
}

void RetiredInstrument::release() noexcept
{
    // The member is nulled before close runs, so a later destructor call hands close null rather
    // than the same synthesizer again.
    Sf2Synth::close (std::exchange (sf2Synth, nullptr));
    sfzState.reset();
    unfinished = SamplePool();
}
