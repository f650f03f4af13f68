#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** How many frames a FLAC stream really holds. The length in its STREAMINFO block is only a claim:
    a file cut short, or one whose header lies, decodes to fewer frames, and the framework's
    reader fills the difference with silence. */
namespace marvoli::FlacLength
{
/** Decodes the stream from where it stands to its end and counts the frames of every audio frame
    that decodes (damaged frames are skipped, as the reader skips them). Nothing when no decoder
    can be made. Time is proportional to the stream's length; memory is constant. */
std::optional<juce::int64> countFrames (juce::InputStream& in);
} // namespace marvoli::FlacLength
