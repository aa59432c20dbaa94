#pragma once

#include "plugin/BrindleAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

/** Small helpers shared by the processor tests. */
namespace processortest
{
    /** The parameter with this ID, set the way a host sets it (real value in). */
    inline void setParameter (BrindleAudioProcessor& processor, const juce::String& id, float realValue)
    {
        auto* parameter = processor.getValueTreeState().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
    }

    /** The whole diagnostic log written so far into the test's application-data folder. */
    inline juce::String readLog (const juce::File& makerFolder)
    {
        return makerFolder.getChildFile ("debug.log").loadFileAsString();
    }

    /** Number of log lines whose message (after "] ") starts with prefix. */
    inline int countLogLines (const juce::File& makerFolder, const juce::String& prefix)
    {
        int count = 0;
        for (const auto& line : juce::StringArray::fromLines (readLog (makerFolder)))
            if (line.fromFirstOccurrenceOf ("] ", false, false).startsWith (prefix))
                ++count;
        return count;
    }

    inline float peakOf (const juce::AudioBuffer<float>& buffer)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
        return peak;
    }
}
