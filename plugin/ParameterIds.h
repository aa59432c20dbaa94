/*
 * Fixes the string keys of the nineteen parameters and one array listing them in layout order.
 * Hosts save automation and state under these strings, so they stay fixed. The array's order is
 * the order createParameterLayout adds the parameters and the order of ProcessorAudio's index
 * enum. A new parameter therefore needs an identifier here, a matching numParameters, an entry at
 * the same position in the layout and one in that enum.
 */
#pragma once

// Parameter IDs as hosts store them in projects: never rename one. The order of
// allParameterIds is the layout order, which is the order the host sees.
namespace paramid
{
    inline constexpr const char* masterVolume         = "masterVolume";
    inline constexpr const char* polyphony            = "polyphony";
    inline constexpr const char* transpose            = "transpose";
    inline constexpr const char* pitchBendRange       = "pitchBendRange";
    inline constexpr const char* glissandoTimeMs      = "glissandoTimeMs";
    inline constexpr const char* glideMode            = "glideMode";
    inline constexpr const char* sweepOffsetSemitones = "sweepOffsetSemitones";
    inline constexpr const char* filterCutoffHz       = "filterCutoffHz";
    inline constexpr const char* filterResonance      = "filterResonance";
    inline constexpr const char* filterEnvelopeAmount = "filterEnvelopeAmount";
    inline constexpr const char* ampAttackSeconds     = "ampAttackSeconds";
    inline constexpr const char* ampDecaySeconds      = "ampDecaySeconds";
    inline constexpr const char* ampReleaseSeconds    = "ampReleaseSeconds";
    inline constexpr const char* filterAttackSeconds  = "filterAttackSeconds";
    inline constexpr const char* filterDecaySeconds   = "filterDecaySeconds";
    inline constexpr const char* filterReleaseSeconds = "filterReleaseSeconds";
    inline constexpr const char* ampSustain           = "ampSustain";
    inline constexpr const char* filterSustain        = "filterSustain";
    inline constexpr const char* filterType           = "filterType";

    // Sizes allParameterIds; ProcessorAudio checks its index enum against it with a static_assert,
    // so a count that disagrees with the enum fails to compile.
    inline constexpr int numParameters = 19;

    // syncParametersToEngine reads the raw value table by position, and that table follows this
    // order. Moving an entry here without moving it in the layout and in the enum would hand one
    // parameter's value to another parameter's setter.
    inline constexpr const char* allParameterIds[numParameters] = {
        masterVolume, polyphony, transpose, pitchBendRange, glissandoTimeMs, glideMode,
        sweepOffsetSemitones, filterCutoffHz, filterResonance, filterEnvelopeAmount,
        ampAttackSeconds, ampDecaySeconds, ampReleaseSeconds,
        filterAttackSeconds, filterDecaySeconds, filterReleaseSeconds,
        ampSustain, filterSustain, filterType
    };
}
