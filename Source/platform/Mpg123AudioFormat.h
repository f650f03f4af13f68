#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace marvoli
{
/** Reads MPEG audio (".mp3") through libmpg123 with gapless decoding: the encoder's delay and
    padding, as recorded in the LAME/Xing header, are removed, so a file made from N frames of
    audio decodes to N frames that start on time. Reading only; samples come out as floats. */
class Mpg123AudioFormat : public juce::AudioFormat
{
public:
    Mpg123AudioFormat();
    ~Mpg123AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;
    using AudioFormat::createWriterFor;
};
} // namespace marvoli
