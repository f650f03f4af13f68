// Feeds arbitrary bytes, as a file with one format's extension, to the decoder the sample store
// loads every file with (format detection included). Built once per extension
// (MARVOLI_FUZZ_EXTENSION). Besides the sanitizers' checks, whatever decodes must keep the bounds.
#include "audiofile/AudioFileDecoder.h"
#include "platform/AvailableMemory.h"
#include "state/SoundBounds.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#ifndef MARVOLI_FUZZ_EXTENSION
#error "define MARVOLI_FUZZ_EXTENSION, for example \".wav\""
#endif

namespace
{
struct Fixture
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("marvoli-fuzz-" + juce::String (::getpid()));
    juce::File input = folder.getChildFile (juce::String ("input") + MARVOLI_FUZZ_EXTENSION);

    Fixture() { folder.createDirectory(); }
};

Fixture& fixture()
{
    static auto* f = new Fixture(); // lives for the whole run; libFuzzer exits without teardown
    return *f;
}

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "decoded audio breaks a bound: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = fixture();
    if (! f.input.replaceWithData (data, size))
        return 0;

    const auto decoded = marvoli::AudioFileDecoder::decode (f.input);
    if (! decoded)
        return 0;

    const auto channels = decoded->getNumChannels();
    const auto frames = decoded->getNumSamples();

    if (channels < 1 || channels > marvoli::SoundBounds::maxChannels)
        fail ("channel count");
    if (frames < 1)
        fail ("an empty sound was returned");
    if ((juce::int64) channels * frames * 4 > marvoli::AvailableMemory::bytes())
        fail ("more decoded bytes than the machine has available");

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            if (! std::isfinite (decoded->getSample (ch, i)))
                fail ("a value that is not finite");

    return 0;
}
