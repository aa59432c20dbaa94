/*
 * Loads one VST3 plug-in through the framework's format manager and drives it the way a host
 * would. load builds the instance. The print methods report its identity, its buses, its
 * parameters and which output layouts it accepts. setPluginState and instrumentPath unwrap the
 * nested state chunk, and setPluginState also rewrites it. Every method other than load
 * dereferences plugin, so each relies on load having returned an object. prepare comes before
 * render, which uses the sample rate and block size stored by load and the layout chosen by
 * prepare, and which counts its blocks into lastBlockCount.
 */
#include "HostedPlugin.h"

#include <iostream>

namespace
{
    void print (const juce::String& line)
    {
        std::cout << line.toStdString() << std::endl;
    }

    juce::String describeLayout (const juce::AudioChannelSet& set)
    {
        // A disabled set prints only "disabled"; any other set prints its description followed by
        // its channel count in parentheses.
        return set.isDisabled() ? juce::String ("disabled") : set.getDescription() + " (" + juce::String (set.size()) + " channels)";
    }

    juce::AudioProcessorParameter* findParameterByName (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        // The match ignores case and compares names cut to 256 characters. The first match in
        // parameter order wins, and null means no parameter has that name.
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (256).equalsIgnoreCase (name))
                return parameter;
        return nullptr;
    }
}

std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& module, double rate, int block, juce::String& error)
{
    // The constructor is private, so std::make_unique cannot reach it; the object is built here
    // and owned at once, so every early return frees it.
    std::unique_ptr<HostedPlugin> hosted (new HostedPlugin());
    hosted->sampleRate = rate;
    hosted->blockSize = block;
    // Only the VST3 format is registered, so getFormat (0) below is that format.
    hosted->formats.addFormat (new juce::VST3PluginFormat());

    juce::OwnedArray<juce::PluginDescription> found;
    // A module can hold several plug-in types; all are listed and only the first is used.
    hosted->formats.getFormat (0)->findAllTypesForFile (found, module.getFullPathName());
    if (found.isEmpty())
    {
        error = "No VST3 plug-in found in " + module.getFullPathName();
        return nullptr;
    }

    hosted->desc = *found.getFirst();
    // On failure createPluginInstance fills error itself and returns null, so no message is set
    // here.
    hosted->plugin = hosted->formats.createPluginInstance (hosted->desc, rate, block, error);
    if (hosted->plugin == nullptr)
        return nullptr;

    return hosted;
}

void HostedPlugin::printIdentity() const
{
    print ("Name: " + desc.name);
    print ("Vendor: " + desc.manufacturerName);
    print ("Version: " + desc.version);
    print ("Category: " + desc.category);
    print ("Format: " + desc.pluginFormatName);
    print ("Instrument: " + juce::String (desc.isInstrument ? "yes" : "no"));
    print ("Accepts MIDI: " + juce::String (plugin->acceptsMidi() ? "yes" : "no"));
    print ("Produces MIDI: " + juce::String (plugin->producesMidi() ? "yes" : "no"));
    print ("Latency: " + juce::String (plugin->getLatencySamples()));
    print ("Tail: " + juce::String (plugin->getTailLengthSeconds()));
}

void HostedPlugin::printBuses() const
{
    // Inputs are listed first, then outputs, each with its bus count and then one line per bus.
    for (const bool isInput : { true, false })
    {
        const int count = plugin->getBusCount (isInput);
        print (juce::String (isInput ? "Input buses: " : "Output buses: ") + juce::String (count));
        for (int i = 0; i < count; ++i)
        {
            const auto* bus = plugin->getBus (isInput, i);
            print (juce::String (isInput ? "Input bus " : "Output bus ") + juce::String (i) + ": " + bus->getName()
                   + ", " + describeLayout (bus->getCurrentLayout()));
        }
    }
}

void HostedPlugin::printParameters (bool allParameters) const
{
    const auto& parameters = plugin->getParameters();
    print ("Parameters: " + juce::String (parameters.size()));

    // Index of the first controller parameter skipped; it stays -1 while none has been skipped,
    // and then no summary line is printed.
    int firstController = -1;
    for (auto* parameter : parameters)
    {
        const auto name = parameter->getName (256);
        const int index = parameter->getParameterIndex();

        // The framework's 16 x 130 controller parameters are summarised unless asked for.
        if (! allParameters && name.startsWith ("MIDI CC "))
        {
            if (firstController < 0)
                firstController = index;
            continue;
        }

        print ("Parameter " + juce::String (index) + ": " + name + " = " + parameter->getCurrentValueAsText()
               + " (default " + parameter->getText (parameter->getDefaultValue(), 256) + ")");
    }

    // The summary range runs from the first skipped index to the last parameter of the list and
    // names only those two.
    if (firstController >= 0)
        print ("Parameters " + juce::String (firstController) + "-" + juce::String (parameters.size() - 1) + ": "
               + parameters[firstController]->getName (256) + " ... " + parameters.getLast()->getName (256));
}

void HostedPlugin::printLayoutSupport()
{
    // Each layout is tried on output bus 0 only; every other bus keeps the layout the plug-in
    // currently has.
    const std::pair<const char*, juce::AudioChannelSet> layouts[] = {
        { "mono", juce::AudioChannelSet::mono() },
        { "stereo", juce::AudioChannelSet::stereo() },
        { "quadraphonic", juce::AudioChannelSet::quadraphonic() },
        { "5.1", juce::AudioChannelSet::create5point1() },
    };

    for (const auto& [name, set] : layouts)
    {
        auto layout = plugin->getBusesLayout();
        // A plug-in with no output bus gets no layout line at all.
        if (layout.outputBuses.isEmpty())
            continue;
        layout.outputBuses.getReference (0) = set;
        // checkBusesLayoutSupported only asks and leaves the instance's layout as it was, so each
        // try starts from the same current layout.
        print ("Layout " + juce::String (name) + ": " + (plugin->checkBusesLayoutSupported (layout) ? "accepted" : "refused"));
    }
}

bool HostedPlugin::setPluginState (const juce::String& instrumentPath, int bank, int program,
                                   const std::map<juce::String, float>& parameterValues, juce::String& error)
{
    // The host's chunk wraps the component's state; the component's state is the plug-in's
    // own block followed by the framework's private data (the bypass flag), kept as it is.
    juce::MemoryBlock hostChunk;
    plugin->getStateInformation (hostChunk);
    // The host chunk is the framework's binary-wrapped XML, whose IComponent element holds the
    // component state as base64 text.
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostChunk.getData(), (int) hostChunk.getSize());
    auto* componentElement = hostXml != nullptr ? hostXml->getChildByName ("IComponent") : nullptr;
    if (componentElement == nullptr)
    {
        error = "The plug-in gave no component state";
        return false;
    }

    juce::MemoryBlock component;
    component.fromBase64Encoding (componentElement->getAllSubText());
    auto pluginXml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    // The magic and the length read below need at least 8 bytes, so a component that parses as XML
    // but is shorter is refused.
    if (pluginXml == nullptr || component.getSize() < 8)
    {
        error = "The plug-in's state is not readable";
        return false;
    }

    // Magic, length, the XML text and its terminating zero.
    const auto ownLength = 8 + (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (component.getData(), 4)) + 1;
    // For a length field of 100, the plug-in's own block is 8 + 100 + 1 = 109 bytes, and every
    // byte after those is the trailer.
    juce::MemoryBlock trailer;
    // When the component is no longer than its own block, the trailer stays empty and nothing is
    // appended.
    if (ownLength < component.getSize())
        trailer.append (juce::addBytesToPointer (component.getData(), ownLength), component.getSize() - ownLength);

    // An empty path leaves the path, bank and program attributes as they were.
    if (instrumentPath.isNotEmpty())
    {
        pluginXml->setAttribute ("sf2Path", instrumentPath);
        pluginXml->setAttribute ("selectedBank", bank);
        pluginXml->setAttribute ("selectedProgram", program);
    }

    // Each ID must match the id attribute of a child element. The first unknown ID stops here,
    // before anything is handed back, so the plug-in never receives a partly edited state.
    for (const auto& [id, value] : parameterValues)
    {
        auto* param = pluginXml->getChildByAttribute ("id", id);
        if (param == nullptr)
        {
            error = "The plug-in's state has no parameter " + id;
            return false;
        }
        param->setAttribute ("value", value);
    }

    juce::MemoryBlock newComponent;
    // copyXmlToBinary writes the same magic, length, text and zero layout that the offset above
    // relies on, and the unchanged trailer follows it.
    juce::AudioProcessor::copyXmlToBinary (*pluginXml, newComponent);
    newComponent.append (trailer.getData(), trailer.getSize());
    // The old base64 text is removed so that the new text replaces it rather than adding to it.
    componentElement->deleteAllTextElements();
    componentElement->addTextElement (newComponent.toBase64Encoding());

    juce::MemoryBlock newHostChunk;
    juce::AudioProcessor::copyXmlToBinary (*hostXml, newHostChunk);
    // The whole host chunk goes back in one state call, with its other elements untouched. The
    // call's result is not checked, so true means only that the chunk was built.
    plugin->setStateInformation (newHostChunk.getData(), (int) newHostChunk.getSize());
    return true;
}

juce::String HostedPlugin::instrumentPath() const
{
    juce::MemoryBlock hostChunk;
    plugin->getStateInformation (hostChunk);
    // Reads the same nesting as setPluginState but without its size check.
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostChunk.getData(), (int) hostChunk.getSize());
    const auto* componentElement = hostXml != nullptr ? hostXml->getChildByName ("IComponent") : nullptr;
    if (componentElement == nullptr)
        return {};

    juce::MemoryBlock component;
    component.fromBase64Encoding (componentElement->getAllSubText());
    const auto pluginXml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    // Any missing level, whether chunk, element or readable XML, gives an empty string.
    return pluginXml != nullptr ? pluginXml->getStringAttribute ("sf2Path") : juce::String();
}

bool HostedPlugin::setParameterFromText (const juce::String& name, const juce::String& valueText)
{
    auto* parameter = findParameterByName (*plugin, name);
    if (parameter == nullptr)
        return false;

    // getValueForText turns the text into the parameter's normalised value, and
    // setValueNotifyingHost applies it and informs listeners as host automation would.
    parameter->setValueNotifyingHost (parameter->getValueForText (valueText));
    return true;
}

bool HostedPlugin::prepare (int numOutputChannels)
{
    auto layout = plugin->getBusesLayout();
    if (layout.outputBuses.isEmpty())
        return false;

    // Any count other than 1 asks for stereo, so 0 or 3 also give stereo.
    layout.outputBuses.getReference (0) = numOutputChannels == 1 ? juce::AudioChannelSet::mono()
                                                                 : juce::AudioChannelSet::stereo();
    // A refused layout returns false before activation, leaving the instance unprepared.
    if (! plugin->setBusesLayout (layout))
        return false;

    // The rate and block size stored by load are set before prepareToPlay, so the instance sees
    // them when it activates.
    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);
    return true;
}

juce::AudioBuffer<float> HostedPlugin::render (const juce::MidiMessageSequence& events, double tailSeconds, bool bypassFirstHalf)
{
    // The length is the last event time plus the tail, in seconds. An end of 2.0 s with a 0.5 s
    // tail at 48000 Hz gives 120000 samples, and an empty sequence with no tail still renders one
    // sample.
    const double endSeconds = (events.getNumEvents() > 0 ? events.getEndTime() : 0.0) + tailSeconds;
    const int totalSamples = juce::jmax (1, (int) std::ceil (endSeconds * sampleRate));
    // The work buffer gets as many channels as the larger of input and output, since processBlock
    // uses one buffer for both; only the output channels are copied out.
    const int channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());

    juce::AudioBuffer<float> output (plugin->getTotalNumOutputChannels(), totalSamples);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;

    auto* bypass = plugin->getBypassParameter();
    // A plug-in without a bypass parameter renders unbypassed throughout, even when
    // bypassFirstHalf is set.
    if (bypassFirstHalf && bypass != nullptr)
        bypass->setValueNotifyingHost (1.0f);

    // A controller change reaches a VST3 plug-in as a parameter change, which the framework's
    // hosting code hands over at the start of the block, the last value of a block winning:
    // a pedal released and pressed again at one instant would stay down. So a block
    // ends before each controller change, and a second change of one controller at one
    // instant comes a sample later.
    std::vector<int> controllersInBlock;
    int nextEvent = 0;
    lastBlockCount = 0;
    // length is reassigned on every pass and drops below blockSize when a controller change ends a
    // block early.
    for (int start = 0, length = 0; start < totalSamples; start += length)
    {
        length = juce::jmin (blockSize, totalSamples - start);
        // Bypass is lifted at the first block starting at or after totalSamples / 2, so the switch
        // falls on a block boundary, and the value check makes it happen only once.
        if (bypassFirstHalf && bypass != nullptr && start >= totalSamples / 2 && bypass->getValue() >= 0.5f)
            bypass->setValueNotifyingHost (0.0f);

        midi.clear();
        controllersInBlock.clear();
        while (nextEvent < events.getNumEvents())
        {
            const auto& message = events.getEventPointer (nextEvent)->message;
            // Events go at their rounded sample. One that would fall before the block's start,
            // such as a repeat moved on by a sample, is placed at the start.
            const int position = juce::jmax (start, (int) std::llround (message.getTimeStamp() * sampleRate));
            if (position >= start + length)
                break;
            if (message.isController())
            {
                // Key for one controller on one channel: controller 64 on channel 1 gives 1 * 128
                // + 64 = 192.
                const int controller = message.getChannel() * 128 + message.getControllerNumber();
                // A controller change later in the block ends the block just before it. A repeat
                // at the block's start ends the block after one sample, so each controller change
                // opens the block it sits in.
                if (position > start || std::find (controllersInBlock.begin(), controllersInBlock.end(), controller)
                                            != controllersInBlock.end())
                {
                    length = juce::jmax (1, position - start);
                    break;
                }
                controllersInBlock.push_back (controller);
            }
            // Events other than controller changes, and the first change of each controller at the
            // block's start, go in at their offset within the block.
            midi.addEvent (message, position - start);
            ++nextEvent;
        }

        // Because avoidReallocating is set, a short block keeps the full block's allocation; clear
        // then hands the plug-in silent input.
        block.setSize (channels, length, false, false, true);
        block.clear();
        plugin->processBlock (block, midi);
        ++lastBlockCount;

        // Output channel ch is taken from work channel ch, so the outputs occupy the first
        // channels of the work buffer.
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.copyFrom (ch, start, block, ch, 0, length);
    }

    return output;
}
