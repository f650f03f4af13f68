#include "FastRubberBandPitchShifter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using Stretcher = RubberBand::RubberBandStretcher;

FastRubberBandPitchShifter::Settings FastRubberBandPitchShifter::settingsFor (int rate)
{
    Settings s;

    // Time-domain smoothing is left off at every rate: right after the stretcher starts at a
    // pitch other than 1.0 it makes peaks of tens to hundreds of times the input level.
    if (rate < 32000)
    {
        s.blockSize = 256;
        s.options = Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsMixed
                  | Stretcher::OptionWindowLong;
    }
    else if (rate <= 96000)
    {
        s.blockSize = 512;
        s.options = Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsSmooth
                  | Stretcher::OptionWindowShort | Stretcher::OptionFormantPreserved;
    }
    else
    {
        s.blockSize = 1024;
        s.options = Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsSmooth
                  | Stretcher::OptionWindowShort;
    }

    s.latency = (size_t) std::floor (0.05f * (float) rate + 0.5f);
    s.bufferSize = s.blockSize + s.latency + maxSamplesPerLibraryCall;
    return s;
}

FastRubberBandPitchShifter::FastRubberBandPitchShifter (int rate, size_t numChannels, float ratio)
    : sampleRate (rate), channels (numChannels), pitchRatio (ratio)
{
    const auto settings = settingsFor (rate);
    blockSize = settings.blockSize;
    latency = settings.latency;
    options = settings.options;

    if (rate < 1 || rate > 384000 || numChannels < 1
        || ! std::isfinite (ratio) || ratio <= 0.0f || ratio > 8.0f)
        throw std::invalid_argument ("Invalid parameters for FastRubberBandPitchShifter");

    try
    {
        stretcher = std::make_unique<Stretcher> ((size_t) rate, channels, options, 1.0, 1.0);
    }
    catch (...)
    {
        throw std::runtime_error ("RubberBandStretcher initialization failed");
    }

    if (stretcher == nullptr)
        throw std::runtime_error ("Failed to create RubberBandStretcher");

    stretcher->setPitchScale (pitchRatio);
    // The feeding loop never hands over more than this, so the library never grows its buffers later.
    stretcher->setMaxProcessSize (maxSamplesPerLibraryCall);

    bufferSize = settings.bufferSize;
    for (size_t ch = 0; ch < channels; ++ch)
    {
        outputRings.push_back (std::make_unique<marvoli::SampleRing> (bufferSize));
        scratch.emplace_back (bufferSize, 0.0f);
    }

    feedPointers.assign (channels, nullptr);
    inputs.assign (channels, nullptr);
    outputs.assign (channels, nullptr);
    scratchPointers.assign (channels, nullptr);
    for (size_t ch = 0; ch < channels; ++ch)
        scratchPointers[ch] = scratch[ch].data();

    silence.assign (maxSamplesPerLibraryCall, 0.0f);
    silencePointers.assign (channels, silence.data());

    try
    {
        reset();
    }
    catch (...)
    {
        // A failed priming leaves a usable stretcher that merely starts a little later.
    }
}

FastRubberBandPitchShifter::~FastRubberBandPitchShifter() = default;

void FastRubberBandPitchShifter::reset()
{
    stretcher->reset();
    stretcher->setPitchScale (pitchRatio);

    for (auto& ring : outputRings)
        ring->reset();

    for (auto& s : scratch)
        std::fill (s.begin(), s.end(), 0.0f);

    // A lead of `latency` zeros: the output lags the input by exactly the reported latency, and the
    // stretcher has that long to deliver.
    for (auto& ring : outputRings)
        ring->write (scratch[0].data(), latency);

    // Prime with the silence the stretcher asks for and drop the start-up output that belongs to
    // it: those first samples are not the signal and can peak far above the input.
    feedSilence (stretcher->getPreferredStartPad());
    samplesToDiscard = stretcher->getStartDelay();

    // Keep feeding silence until the stretcher has run a whole analysis and synthesis pass, so that
    // its first-use set-up (and the allocations that come with it) happens here, when the shifter
    // is built, rather than in the first process() call. The silence it gives back is dropped too.
    size_t warmUp = 0;
    while (stretcher->available() <= 0 && warmUp < bufferSize)
        warmUp += feedSilence (std::max<size_t> (stretcher->getSamplesRequired(), 64));
    samplesToDiscard += warmUp;

    collect();
}

size_t FastRubberBandPitchShifter::feedSilence (size_t length)
{
    for (auto remaining = length; remaining > 0;)
    {
        const auto piece = std::min (remaining, maxSamplesPerLibraryCall);
        stretcher->process (silencePointers.data(), piece, false);
        remaining -= piece;
    }

    return length;
}

void FastRubberBandPitchShifter::process (const float* const* inputChannels, float* const* outputChannels, int numSamples)
{
    if (numSamples < 1 || numSamples > maxSamplesPerCall || stretcher == nullptr)
    {
        if (numSamples > 0)
            for (size_t ch = 0; ch < channels; ++ch)
                if (outputChannels[ch] != nullptr)
                    std::fill (outputChannels[ch], outputChannels[ch] + numSamples, 0.0f);
        return;
    }

    for (size_t ch = 0; ch < channels; ++ch)
    {
        inputs[ch] = inputChannels[ch];
        outputs[ch] = outputChannels[ch];
    }

    const auto total = (size_t) numSamples;

    for (size_t pos = 0; pos < total; pos += blockSize)
    {
        const auto chunk = std::min (blockSize, total - pos);
        feedAndCollect (pos, chunk);

        for (size_t ch = 0; ch < channels; ++ch)
        {
            if (outputs[ch] == nullptr)
                continue;

            auto* out = outputs[ch] + pos;
            const auto got = outputRings[ch]->read (out, chunk);
            std::fill (out + got, out + chunk, 0.0f);
        }
    }
}

void FastRubberBandPitchShifter::feedAndCollect (size_t position, size_t chunk)
{
    for (size_t off = 0; off < chunk;)
    {
        const auto required = stretcher->getSamplesRequired();
        const auto remaining = chunk - off;
        const auto length = required > 0 ? std::min ({ required, remaining, maxSamplesPerLibraryCall })
                                         : std::min (remaining, (size_t) 64);

        for (size_t ch = 0; ch < channels; ++ch)
            feedPointers[ch] = inputs[ch] + position + off;

        stretcher->process (feedPointers.data(), length, false);

        collect();

        off += length;
    }
}

void FastRubberBandPitchShifter::collect()
{
    const auto available = stretcher->available();
    if (available <= 0)
        return;

    const auto wanted = std::min ({ (size_t) available, outputRings[0]->getWriteSpace(), maxSamplesPerLibraryCall });
    if (wanted == 0)
        return;

    const auto got = stretcher->retrieve (scratchPointers.data(), wanted);
    const auto skipped = std::min (got, samplesToDiscard);
    samplesToDiscard -= skipped;
    for (size_t ch = 0; ch < channels; ++ch)
        outputRings[ch]->write (scratch[ch].data() + skipped, got - skipped);
}
