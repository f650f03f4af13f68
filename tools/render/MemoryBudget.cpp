/*
 * Estimates memory in two ways: the bytes a sound file takes once decoded to float samples, and
 * how much the process may still use. The second is the smallest of the system's MemAvailable, the
 * control group's limit less its current use, and the address-space limit less the process's
 * virtual size. availableBytes can also report in words which bound won, with its figure in
 * megabytes.
 */
#include "MemoryBudget.h"

#include "audiofile/AudioFileDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <sys/resource.h>

namespace marvoli::render::MemoryBudget
{
namespace
{
/** The number in a "Key: value kB" line of a /proc file, in bytes. */
std::optional<juce::int64> procValue (const char* file, const char* key)
{
    // A line such as "MemAvailable: 16384 kB" gives 16384 from the trimmed text after the colon,
    // times 1024.
    for (const auto& line : juce::StringArray::fromLines (juce::File (file).loadFileAsString()))
        if (line.startsWith (key))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
    return std::nullopt;
}

/** The first line of a control-group file as a number; nothing for "max" or a missing file. */
std::optional<juce::int64> cgroupValue (const juce::String& name)
{
    const auto text = juce::File ("/sys/fs/cgroup/" + name).loadFileAsString().trim();
    // A missing file reads as empty and "max" holds letters, so both give no limit.
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return std::nullopt;
    return text.getLargeIntValue();
}
} // namespace

namespace
{
std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& sound)
{
    juce::AudioFormatManager formats;
    AudioFileDecoder::registerFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (sound));
    // A reader with no channels counts as no reader.
    return reader != nullptr && reader->numChannels > 0 ? std::move (reader) : nullptr;
}
} // namespace

std::optional<juce::int64> claimedFrames (const juce::File& sound)
{
    const auto reader = readerFor (sound);
    return reader != nullptr ? std::optional (reader->lengthInSamples) : std::nullopt;
}

std::optional<juce::int64> decodedBytes (const juce::File& sound)
{
    const auto reader = readerFor (sound);
    if (reader == nullptr)
        return std::nullopt;

    auto frames = reader->lengthInSamples;
    const auto extension = sound.getFileExtension().toLowerCase();
    const bool uncompressed = extension == ".wav" || extension == ".aif" || extension == ".aiff";
    // For WAV and AIFF, the file size divided by the bytes per frame sets a floor on the frame
    // count, so a header that claims too few frames cannot shrink the estimate. For example,
    // 4,000,000 bytes of 16-bit stereo give 1,000,000 frames, then 8,000,000 bytes as floats.
    if (uncompressed && reader->bitsPerSample > 0)
        frames = juce::jmax (frames, sound.getSize() / ((juce::int64) reader->numChannels * reader->bitsPerSample / 8));
    return juce::jmax ((juce::int64) 0, frames) * reader->numChannels * (juce::int64) sizeof (float);
}

juce::int64 availableBytes (juce::String* bound)
{
    // Without /proc/meminfo the start is the largest int64, so only the limits below can lower it.
    auto available = procValue ("/proc/meminfo", "MemAvailable").value_or (std::numeric_limits<juce::int64>::max());
    auto limitedBy = juce::String ("this machine has {} available");
    const auto take = [&] (juce::int64 candidate, const char* phrase)
    {
        if (candidate < available)
        {
            available = candidate;
            limitedBy = phrase;
        }
    };

    // A control-group v2 line reads "0::<path>", and the path after the last "::" locates its
    // memory files.
    const auto cgroupPath =
        juce::File ("/proc/self/cgroup").loadFileAsString().fromLastOccurrenceOf ("::", false, false).trim();
    if (const auto limit = cgroupValue (cgroupPath + "/memory.max"))
        take (*limit - cgroupValue (cgroupPath + "/memory.current").value_or (0),
              "the control group's memory limit leaves {}");

    rlimit limit {};
    if (::getrlimit (RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        take ((juce::int64) limit.rlim_cur - procValue ("/proc/self/status", "VmSize").value_or (0),
              "the address-space limit (ulimit -v) leaves {}");

    // A limit already exceeded would give a negative figure, which becomes zero.
    available = juce::jmax ((juce::int64) 0, available);
    if (bound != nullptr)
        *bound = limitedBy.replace ("{}", megabytes (available));
    return available;
}

juce::String megabytes (juce::int64 bytes)
{
    // Adding half a megabyte before the shift rounds to the nearest megabyte, so 1,572,864 bytes
    // give 2 MB.
    return juce::String ((bytes + (1 << 19)) >> 20) + " MB";
}
} // namespace marvoli::render::MemoryBudget
