#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace marvoli::render
{
/** What a path names on disk, as far as reading and writing files is concerned. Links are
    followed throughout. */
namespace FileChecks
{
/** A file as the system knows it (device and inode): two spellings, a link or a hard link to
    the same file compare equal. */
struct Identity
{
    juce::uint64 device = 0;
    juce::uint64 inode = 0;
    bool operator== (const Identity&) const = default;
};

std::optional<Identity> identityOf (const juce::File& file);

/** "a folder", "a named pipe", "a device", "a socket", "nothing" (missing, or a link that leads
    nowhere), or an empty string for a regular file. */
juce::String kindOf (const juce::File& file);

/** Throws RenderError (unreadableInput) unless the path names a regular file: a pipe or a
    device could block the tool for ever, a folder is not a file. what names the input in the
    message ("MIDI file", "main sample"). */
void requireRegularInput (const juce::File& file, const juce::String& what);

/** The whole of a regular file; throws RenderError (unreadableInput) as above, or when it
    cannot be read. */
juce::MemoryBlock readInput (const juce::File& file, const juce::String& what);
} // namespace FileChecks
} // namespace marvoli::render
