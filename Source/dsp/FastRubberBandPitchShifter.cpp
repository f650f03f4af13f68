#include "FastRubberBandPitchShifter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace marvoli::dsp
{

using Stretcher = RubberBand::RubberBandStretcher;

FastRubberBandPitchShifter::Settings FastRubberBandPitchShifter::settingsFor (int rate)
{
    Settings s;

    // Time-domain smoothing is left off at every rate: right after the stretcher starts at a
    // pitch other than 1.0 it makes peaks of tens to hundreds of times the input level.
    if (rate < 32000)
    {
        s.blockSize = 256;
        s.options = Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsMixed | Stretcher::OptionWindowLong;
    }
    else if (rate <= 96000)
    {
        s.blockSize = 512;
        s.options = Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsSmooth | Stretcher::OptionWindowShort
                    | Stretcher::OptionFormantPreserved;
    }
    else
    {
        s.blockSize = 1024;
        s.options = Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsSmooth | Stretcher::OptionWindowShort;
    }

    // The latency is what the stretcher needs, measured by marvoli_pitch_latency_benchmark: the most
    // output it owed at any moment over -12..+12 semitones and host blocks of 16 to 4096 samples.
    // From 32 to 48 kHz its analysis runs at one size and it owed at most 1788 samples (always at
    // +-12 semitones in 16-sample blocks); the size doubles up to 96 kHz and again above. On top, a
    // margin of 128 samples per size. Below 32 kHz the long window owes far more at the ends of the
    // range in small blocks; those rates keep 50 ms.
    if (rate < 32000)
    {
        s.latency = (size_t) std::floor (0.05f * (float) rate + 0.5f);
    }
    else
    {
        constexpr size_t measuredNeed = 1788, margin = 128;
        const size_t analysisScale = rate <= 48000 ? 1 : rate <= 96000 ? 2 : 4;
        s.latency = (measuredNeed + margin) * analysisScale;
    }
    // The stretcher is given its input in whole pieces (see feedHeldInput): a piece waits for its
    // last sample, which the latency covers too. Measured so, eight shifters sharing a step budget
    // with a knob turned every 16-sample block leave 2 to 6 samples of it unused from 32 kHz up, and
    // none run short (below 32 kHz they do at the ends of the range, as before).
    s.latency += s.blockSize / feedPiecesPerBlock;
    s.bufferSize = s.blockSize + s.latency + maxSamplesPerLibraryCall;
    return s;
}

namespace
{
// The inverse of every pitch scale handed to the stretcher is n / 4096.
constexpr double scaleDenominator = 4096.0;
// 1198 cents: from about 1198.4 cents up the stretcher switches to a larger analysis size.
const double highestScale = std::pow (2.0, 1198.0 / 1200.0);
constexpr double lowestScale = 0.5;
constexpr long neverChanged = std::numeric_limits<long>::max() / 2;
} // namespace

double FastRubberBandPitchShifter::stretcherScaleFor (float ratio) noexcept
{
    if (! std::isfinite (ratio))
        return 1.0;

    const auto wanted = std::clamp ((double) ratio, lowestScale, highestScale);
    auto n = std::round (scaleDenominator / wanted);
    if (scaleDenominator / n > highestScale)
        n += 1.0;
    return scaleDenominator / n;
}

FastRubberBandPitchShifter::FastRubberBandPitchShifter (int rate, size_t numChannels, float ratio, int slot,
                                                        int numSlots)
    : FastRubberBandPitchShifter (rate, numChannels, ratio, slot, numSlots, 0)
{
}

FastRubberBandPitchShifter::FastRubberBandPitchShifter (int rate, size_t numChannels, float ratio, int slot,
                                                        int numSlots, size_t latencyToUse)
    : sampleRate (rate),
      channels (numChannels),
      pitchRatio (ratio),
      staggerSlot (std::max (0, slot)),
      numStaggerSlots (std::max (1, numSlots))
{
    const auto settings = settingsFor (rate);
    blockSize = settings.blockSize;
    latency = latencyToUse > 0 ? latencyToUse : settings.latency;
    options = settings.options;

    if (rate < 1 || rate > 384000 || numChannels < 1 || ! std::isfinite (ratio) || ratio <= 0.0f || ratio > 8.0f)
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

    // The feeding loop never hands over more than this, so the library never grows its buffers later.
    stretcher->setMaxProcessSize (maxSamplesPerLibraryCall);

    bufferSize = blockSize + latency + maxSamplesPerLibraryCall;
    for (size_t ch = 0; ch < channels; ++ch)
    {
        outputRings.push_back (std::make_unique<SampleRing> (bufferSize));
        heldInput.push_back (std::make_unique<SampleRing> (bufferSize));
        scratch.emplace_back (bufferSize, 0.0f);
        feed.emplace_back (maxSamplesPerLibraryCall, 0.0f);
    }

    feedPointers.assign (channels, nullptr);
    inputs.assign (channels, nullptr);
    outputs.assign (channels, nullptr);
    scratchPointers.assign (channels, nullptr);
    for (size_t ch = 0; ch < channels; ++ch)
    {
        scratchPointers[ch] = scratch[ch].data();
        feedPointers[ch] = feed[ch].data();
    }

    silence.assign (maxSamplesPerLibraryCall, 0.0f);
    silencePointers.assign (channels, silence.data());

    try
    {
        takeThroughThePitchRange();
        reset (true);
    }
    catch (...)
    {
        // A failed warm-up or priming leaves a usable stretcher that merely starts a little later.
    }
}

FastRubberBandPitchShifter::~FastRubberBandPitchShifter() = default;

void FastRubberBandPitchShifter::takeThroughThePitchRange()
{
    // The stretcher's resampler grows its filter and phase tables only as far as the pitch scales it
    // has met, and then keeps them. A slow turn across the whole range, here, lets every later change
    // on the audio thread reuse them instead of allocating.
    auto step = [this] (double scale)
    {
        applyPitchScale (stretcherScaleFor ((float) scale));
        feedSilence (64);
        while (stretcher->available() > 0)
            stretcher->retrieve (scratchPointers.data(), std::min ((size_t) stretcher->available(), bufferSize));
    };

    constexpr double stepSize = 0.04;
    for (double scale = 1.0; scale < highestScale; scale += stepSize)
        step (scale);
    for (double scale = highestScale; scale > lowestScale; scale -= stepSize)
        step (scale);
    step (lowestScale);
}

void FastRubberBandPitchShifter::applyPitchScale (double scale)
{
    stretcher->setPitchScale (scale);
    appliedScale = scale;
}

void FastRubberBandPitchShifter::setPitchRatio (float ratio) noexcept
{
    pitchRatio = ratio;
    pitchChangePending = stretcherScaleFor (ratio) != appliedScale;
    // Taken where the input given so far ends, however it was cut into calls.
    changeRequestedAt = writtenPosition;
}

void FastRubberBandPitchShifter::setStaggerSlot (int slot, int numSlots) noexcept
{
    staggerSlot = std::max (0, slot);
    numStaggerSlots = std::max (1, numSlots);
}

long FastRubberBandPitchShifter::nextChangePoint() const noexcept
{
    // The first boundary between two pieces at or after where the change was asked for; while sound
    // is inside, one whole interval after the last change.
    const auto interval = (long) getChangeInterval();
    auto point = (std::max (fedPosition, changeRequestedAt) + interval - 1) / interval * interval;
    if (silentRun < (long) bufferSize)
        point = std::max (point, lastChangeAt + interval);
    return point;
}

void FastRubberBandPitchShifter::applyPendingPitchChange() noexcept
{
    if (! pitchChangePending || fedPosition != nextChangePoint())
        return;

    // While sound is inside the stretcher a change moves at most maxStepSemitones at a time: a
    // jump of an octave or two through sounding material can overshoot the input level and leave
    // the stretcher briefly short of output. Over silence the new pitch is taken at once.
    const auto target = stretcherScaleFor (pitchRatio);
    auto next = target;
    if (silentRun < (long) bufferSize)
    {
        const auto maxStep = std::exp2 (maxStepSemitones / 12.0);
        next = stretcherScaleFor ((float) std::clamp (target, appliedScale / maxStep, appliedScale * maxStep));
    }

    // A change makes the stretcher resample anew: it counts against the shared budget like a step.
    if (stepBudget != nullptr)
        stepBudget->grant (true, getChangeWeight());

    applyPitchScale (next);
    pitchChangePending = next != target;
    samplesSinceLastChange = 0;
    lastChangeAt = fedPosition;
}

void FastRubberBandPitchShifter::reset (bool primeAtTargetPitch)
{
    // Priming resamples its silence at the target pitch, which costs the library a few hundred
    // microseconds; at 1.0 it does not resample at all. The quick way lines the first sound up
    // within a few milliseconds of the latency instead of exactly (exact at 1.0).
    stretcher->reset();
    applyPitchScale (primeAtTargetPitch ? stretcherScaleFor (pitchRatio) : 1.0);
    pitchChangePending = false;
    samplesSinceLastChange = neverChanged;
    samplesSinceSound = neverChanged;
    writtenPosition = fedPosition = changeRequestedAt = 0;
    lastChangeAt = -(long) getChangeInterval();
    silentRun = neverChanged;

    for (auto& ring : outputRings)
        ring->reset();
    for (auto& ring : heldInput)
        ring->reset();
    inputSinceStep = 0;
    leastHeadroom = std::numeric_limits<size_t>::max();
    shortfall = 0;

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

    // A little more silence, dropped again at the output, moves the points at which this stretcher
    // runs its analysis step against those of its neighbours.
    if (numStaggerSlots > 1)
    {
        const auto offset =
            stretcher->getInputIncrement() * (size_t) (staggerSlot % numStaggerSlots) / (size_t) numStaggerSlots;
        samplesToDiscard += feedSilence (offset);
    }

    applyPitchScale (stretcherScaleFor (pitchRatio));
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

void FastRubberBandPitchShifter::process (const float* const* inputChannels, float* const* outputChannels,
                                          int numSamples)
{
    if (numSamples < 1 || stretcher == nullptr)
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

    // Counted from the last sounding sample itself, so that the count is the same however the input
    // was cut into calls.
    long lastSounding = -1;
    for (size_t ch = 0; ch < channels; ++ch)
        for (long i = (long) total - 1; i > lastSounding; --i)
            if (std::abs (inputs[ch][i]) > 1.0e-6f)
            {
                lastSounding = i;
                break;
            }
    samplesSinceSound =
        lastSounding >= 0 ? (long) total - 1 - lastSounding : std::min (neverChanged, samplesSinceSound + (long) total);

    if (stepBudget != nullptr)
        stepBudget->earn ((double) total, getStepSpacing(), getStepWeight());

    for (size_t pos = 0; pos < total; pos += blockSize)
    {
        const auto chunk = std::min (blockSize, total - pos);
        for (size_t ch = 0; ch < channels; ++ch)
            heldInput[ch]->write (inputs[ch] + pos, chunk);
        writtenPosition += (long) chunk;

        feedHeldInput (chunk);

        const auto held = outputRings[0]->getReadSpace();
        leastHeadroom = std::min (leastHeadroom, held > chunk ? held - chunk : 0);
        shortfall += held < chunk ? chunk - held : 0;

        for (size_t ch = 0; ch < channels; ++ch)
        {
            if (outputs[ch] == nullptr)
                continue;

            auto* out = outputs[ch] + pos;
            const auto got = outputRings[ch]->read (out, chunk);
            std::fill (out + got, out + chunk, 0.0f);
        }
    }

    samplesSinceLastChange = std::min (neverChanged, samplesSinceLastChange + (long) total);
}

double FastRubberBandPitchShifter::getStepSpacing() const noexcept
{
    // Above 1.0 the stretcher resamples its input before the analysis, which then steps through the
    // resampled signal: one step per increment x scale input samples. Below 1.0 it resamples after.
    return (double) stretcher->getInputIncrement() * std::max (1.0, appliedScale);
}

double FastRubberBandPitchShifter::getStepWeight() const noexcept
{
    // Measured on the stretcher at 48 kHz, relative to a step a semitone up: at 1.0 nothing is
    // resampled; upwards the input is resampled before the step, at a cost that grows to half as
    // much again at an octave; downwards the step itself resamples its output, and for a few steps
    // after a change of pitch it costs half as much again.
    if (appliedScale == 1.0)
        return 0.3;
    if (appliedScale < 1.0)
        return samplesSinceLastChange < 4 * (long) getChangeInterval() ? 2.25 : 1.5;
    return 1.0 + 0.5 * (appliedScale - 1.0);
}

double FastRubberBandPitchShifter::getChangeWeight() const noexcept
{
    // A change makes the call that takes it resample the input anew (upwards) at about a third of a
    // step's cost; downwards the cost comes with the following steps (see getStepWeight).
    return appliedScale > 1.0 || stretcherScaleFor (pitchRatio) > 1.0 ? 0.3 : 0.0;
}

void FastRubberBandPitchShifter::feedHeldInput (size_t samplesToReturn)
{
    // The stretcher is given its input in whole pieces of an eighth of its pass, on the same samples
    // of the stream however the host cuts it into calls, and a pitch change is taken only between
    // two pieces: what it does then depends on the input and the pitch alone. A piece waits here
    // until it is complete; the latency covers the wait.
    //
    // The stretcher does not say how much input its next analysis step needs, so the step is
    // expected one step spacing after the last one seen. A piece that should bring it waits for the
    // budget's grant, unless the output would otherwise run short.
    const auto piece = (long) (blockSize / feedPiecesPerBlock);
    const auto spacing = (long) std::lround (getStepSpacing());
    // A grant holds for this call's block only.
    bool stepGranted = false;

    for (;;)
    {
        const auto length = (size_t) (piece - fedPosition % piece);
        if (heldInput[0]->getReadSpace() < length)
            return;

        applyPendingPitchChange();

        if (stepBudget != nullptr && ! stepGranted && spacing - inputSinceStep <= (long) length + expectationMargin)
        {
            // Waiting is safe while the output holds what this call returns and the next call's
            // input still fits.
            const bool mustStep =
                outputRings[0]->getReadSpace() < samplesToReturn || heldInput[0]->getWriteSpace() < blockSize;
            if (! stepBudget->grant (mustStep, getStepWeight()))
                return;
            stepGranted = true;
        }

        for (size_t ch = 0; ch < channels; ++ch)
            heldInput[ch]->read (feed[ch].data(), length);

        long lastSounding = -1;
        for (size_t ch = 0; ch < channels; ++ch)
            for (long i = (long) length - 1; i > lastSounding; --i)
                if (std::abs (feed[ch][(size_t) i]) > 1.0e-6f)
                {
                    lastSounding = i;
                    break;
                }
        silentRun =
            lastSounding >= 0 ? (long) length - 1 - lastSounding : std::min (neverChanged, silentRun + (long) length);

        const auto availableBefore = stretcher->available();
        stretcher->process (feedPointers.data(), length, false);
        inputSinceStep += (long) length;
        fedPosition += (long) length;

        if (stretcher->available() > availableBefore)
        {
            // A step the budget was not asked for (it came earlier than expected) is paid for too.
            if (stepBudget != nullptr && ! stepGranted)
                stepBudget->grant (true, getStepWeight());
            stepGranted = false;
            inputSinceStep = 0;
        }

        collect();
    }
}

void FastRubberBandPitchShifter::collect()
{
    // Everything the stretcher has is taken at once: output left inside it would hold its next
    // analysis step back to a later call, where a pitch change could reach it first.
    for (;;)
    {
        const auto available = stretcher->available();
        if (available <= 0)
            return;

        const auto wanted =
            std::min ({ (size_t) available, outputRings[0]->getWriteSpace(), maxSamplesPerLibraryCall });
        if (wanted == 0)
            return;

        const auto got = stretcher->retrieve (scratchPointers.data(), wanted);
        if (got == 0)
            return;
        const auto skipped = std::min (got, samplesToDiscard);
        samplesToDiscard -= skipped;
        for (size_t ch = 0; ch < channels; ++ch)
            outputRings[ch]->write (scratch[ch].data() + skipped, got - skipped);
    }
}

} // namespace marvoli::dsp
