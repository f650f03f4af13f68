#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace marvoli
{

/** Tells two saves apart without writing any sound's text: the saved block with every sound's text
    left empty, and the sounds those texts would be made from.

    The sounds are named by their owners, as weak references: a sound that is replaced can be freed,
    but its owner's record cannot, so no later sound is ever taken for it. The texts are made from
    sounds nobody changes once they are shared, so two equal fingerprints mean two saves that write
    the same bytes. Making one costs the small part of a save only, whatever the sounds' size. */
struct StateFingerprint
{
    juce::MemoryBlock withoutSoundTexts;
    std::vector<std::weak_ptr<const void>> soundSources; // in the order the texts are written

    bool operator== (const StateFingerprint& other) const
    {
        if (withoutSoundTexts != other.withoutSoundTexts || soundSources.size() != other.soundSources.size())
            return false;
        for (size_t i = 0; i < soundSources.size(); ++i)
            if (soundSources[i].owner_before (other.soundSources[i])
                || other.soundSources[i].owner_before (soundSources[i]))
                return false;
        return true;
    }
};

} // namespace marvoli
