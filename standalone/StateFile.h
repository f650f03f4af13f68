#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The plug-in's own saved block in a file of its own beside the app's settings, so that neither
    is ever encoded into the other: a project with long sounds makes a large block, and the settings
    file is rewritten whole, as text, whenever a window moves or a device changes.

    A save writes a temporary beside the file and renames it over the file only once every byte is
    written, so a crash or a full disk while saving leaves the previous save as it was. */
namespace marvoli::standalone::StateFile
{
/** The state file that goes with a settings file ("Marvoli.settings" → "Marvoli.state"). */
juce::File besideSettings (const juce::File& settingsFile);

/** The whole file, or nothing when it does not exist or cannot be read. */
std::optional<juce::MemoryBlock> read (const juce::File& file);

/** Replaces the file with data as described above, making its folder first where there is none
    (a new account has no settings folder yet). False (and the file unchanged) on any failure, with
    its reason in `failure` when given. */
bool write (const juce::File& file, const void* data, size_t size, juce::String* failure = nullptr);

/** The name of the lock that an app holds from the moment it starts its last save until the file
    is written, and that an app starting takes before it reads the file: a quick restart opens
    what the closing app wrote, not what it is replacing. */
juce::String lockName (const juce::File& file);
} // namespace marvoli::standalone::StateFile
