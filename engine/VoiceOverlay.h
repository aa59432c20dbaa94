#pragma once

#include "engine/voice/TrackedEnvelope.h"
#include "engine/voice/VoiceFilter.h"

#include <cstdint>

/** The system's own sound shaping laid over one SF2 synthesizer voice slot (same index):
    the user's amplitude envelope, the filter envelope and the multimode filter.

    An overlay attaches to the voice with its play index when the slot starts a new note
    and the overlay path renders it; while its amplitude envelope is in charge the
    synthesizer's own envelope is held at 1 and the voice ends when the overlay's release
    has finished. Audio thread, engine lock held.
*/
struct VoiceOverlay
{
    std::uint32_t playIndex = 0;
    bool attached = false;
    int envelopeRevision = 0;
    bool released = false;
    bool overrideInCharge = false;
    TrackedEnvelope amp;
    TrackedEnvelope filterEnvelope;
    VoiceFilter filter;

    // The voice was already releasing when the overlay attached: its own release ends it.
    bool attachedInRelease = false;
    // Set around a note-on: the synthesizer envelope was held before it.
    bool heldBeforeNoteOn = false;
};
