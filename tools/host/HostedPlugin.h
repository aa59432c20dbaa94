#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>

/** One plug-in instance loaded from a VST3 module through the framework's VST3 hosting,
    driven the way a host drives it: identity, buses, parameters, state chunk, audio.
*/
class HostedPlugin
{
public:
    /** Loads the first plug-in of the module; on failure returns null and fills error. */
    static std::unique_ptr<HostedPlugin> load (const juce::File& module, double sampleRate, int blockSize, juce::String& error);

    juce::AudioPluginInstance& instance() noexcept { return *plugin; }
    const juce::PluginDescription& description() const noexcept { return desc; }

    void printIdentity() const;
    void printBuses() const;
    /** Every parameter; the framework's MIDI controller parameters summarised in one line
        unless allParameters. */
    void printParameters (bool allParameters) const;

    /** Which output layouts the plug-in accepts (asked before activation). A disabled
        output is not asked: VST3 hosting turns it into the bus's last enabled layout. */
    void printLayoutSupport();

    /** Changes the plug-in's own state chunk: instrument path, bank, program and parameter
        values by parameter ID, then hands the chunk back through the VST3 state call.
    */
    bool setPluginState (const juce::String& instrumentPath, int bank, int program,
                         const std::map<juce::String, float>& parameterValues, juce::String& error);

    /** The instrument file named in the plug-in's state chunk; empty when none. */
    juce::String instrumentPath() const;

    /** Sets a parameter the way a host automates it: by name, from its value text. */
    bool setParameterFromText (const juce::String& name, const juce::String& valueText);

    /** Activates the instance with the given output channel count (1 or 2). */
    bool prepare (int numOutputChannels);

    /** Renders the events (time-stamped in seconds) plus tailSeconds into a buffer. */
    juce::AudioBuffer<float> render (const juce::MidiMessageSequence& events, double tailSeconds, bool bypassFirstHalf = false);

    /** The blocks the last render handed to the plug-in (a block also ends at a controller change). */
    int blocksInLastRender() const noexcept { return lastBlockCount; }

private:
    HostedPlugin() = default;

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription desc;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    double sampleRate = 48000.0;
    int blockSize = 512;
    int lastBlockCount = 0;
};
