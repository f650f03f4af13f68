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
    for (const auto& line : juce::StringArray::fromLines (juce::File (file).loadFileAsString()))
        if (line.startsWith (key))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
    return std::nullopt;
}

/** The first line of a control-group file as a number; nothing for "max" or a missing file. */
std::optional<juce::int64> cgroupValue (const juce::String& name)
{
    const auto text = juce::File ("/sys/fs/cgroup/" + name).loadFileAsString().trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return std::nullopt;
    return text.getLargeIntValue();
}
} // namespace

std::optional<juce::int64> decodedBytes (const juce::File& sound)
{
    juce::AudioFormatManager formats;
    AudioFileDecoder::registerFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (sound));
    if (reader == nullptr || reader->numChannels == 0)
        return std::nullopt;

    auto frames = reader->lengthInSamples;
    const auto extension = sound.getFileExtension().toLowerCase();
    const bool uncompressed = extension == ".wav" || extension == ".aif" || extension == ".aiff";
    if (uncompressed && reader->bitsPerSample > 0)
        frames = juce::jmax (frames, sound.getSize() / ((juce::int64) reader->numChannels * reader->bitsPerSample / 8));
    return juce::jmax ((juce::int64) 0, frames) * reader->numChannels * (juce::int64) sizeof (float);
}

juce::int64 availableBytes()
{
    auto available = procValue ("/proc/meminfo", "MemAvailable").value_or (std::numeric_limits<juce::int64>::max());

    const auto cgroupPath =
        juce::File ("/proc/self/cgroup").loadFileAsString().fromLastOccurrenceOf ("::", false, false).trim();
    if (const auto limit = cgroupValue (cgroupPath + "/memory.max"))
        available = juce::jmin (available, *limit - cgroupValue (cgroupPath + "/memory.current").value_or (0));

    rlimit limit {};
    if (::getrlimit (RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        available = juce::jmin (available,
                                (juce::int64) limit.rlim_cur - procValue ("/proc/self/status", "VmSize").value_or (0));

    return juce::jmax ((juce::int64) 0, available);
}

juce::String megabytes (juce::int64 bytes)
{
    return juce::String ((bytes + (1 << 19)) >> 20) + " MB";
}
} // namespace marvoli::render::MemoryBudget
