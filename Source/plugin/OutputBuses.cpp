/*
 * Maps the host buffer onto a main output and up to numVariations stereo buses, and silences the
 * host channels none of them uses.
 */
#include "OutputBuses.h"

namespace marvoli
{

// Accepted layouts have no inputs, exactly numOutputBuses outputs, a mono or stereo main bus, and
// every other bus stereo or disabled.
bool OutputBuses::isSupported (const juce::AudioProcessor::BusesLayout& layouts, int numOutputBuses)
{
    const auto main = layouts.getMainOutputChannelSet();
    if (main != juce::AudioChannelSet::mono() && main != juce::AudioChannelSet::stereo())
        return false;
    if (layouts.outputBuses.size() != numOutputBuses || ! layouts.inputBuses.isEmpty())
        return false;
    for (int bus = 1; bus < layouts.outputBuses.size(); ++bus)
    {
        const auto& set = layouts.outputBuses.getReference (bus);
        if (! set.isDisabled() && set != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

OutputBuses::OutputBuses (const juce::AudioProcessor& processor, juce::AudioBuffer<float>& hostBuffer)
    : buffer (hostBuffer)
{
    const int available = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();
    main.setDataToReferTo (channels, juce::jmin (processor.getMainBusNumOutputChannels(), available), numSamples);

    // Buses take consecutive channels after the main bus; a disabled bus takes none, and a bus the
    // host buffer cannot hold gets no route.
    int next = processor.getMainBusNumOutputChannels(), silentFrom = available;
    for (int bus = 1; bus < processor.getBusCount (false) && bus <= numVariations; ++bus)
    {
        const int count = processor.getChannelCountOfBus (false, bus);
        if (count == 0)
            continue;
        if (next + count <= available)
        {
            own[(size_t) bus - 1].setDataToReferTo (channels + next, count, numSamples);
            routes[(size_t) bus - 1] = &own[(size_t) bus - 1];
        }
        else
            silentFrom = juce::jmin (silentFrom, next);
        next += count;
    }
    // For example, a stereo main and two stereo buses in 4 channels: bus 1 takes 2-3, bus 2 would
    // need 4-5, so firstUnused is 4.
    firstUnused = juce::jmin (silentFrom, next);
}

void OutputBuses::clearUnused()
{
    for (int ch = firstUnused; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

} // namespace marvoli
