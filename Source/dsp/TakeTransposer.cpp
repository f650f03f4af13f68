#include "TakeTransposer.h"

#include "PitchFX.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <vector>

namespace marvoli::dsp
{

double TakeTransposer::scaleFor (float semitones) noexcept
{
    return (double) PitchFX::ratioFor (semitones);
}

juce::AudioBuffer<float> TakeTransposer::transpose (const juce::AudioBuffer<float>& take, double sampleRate,
                                                    float semitones, const std::atomic<bool>* cancel)
{
    using Stretcher = RubberBand::RubberBandStretcher;

    const int channels = take.getNumChannels();
    const int length = take.getNumSamples();
    const auto rate = (int) sampleRate;
    if (channels < 1 || length < 1 || rate < PitchFX::lowestSampleRate || rate > PitchFX::highestSampleRate)
        return {};

    auto cancelled = [cancel] { return cancel != nullptr && cancel->load (std::memory_order_relaxed); };
    const auto scale = scaleFor (semitones);

    try
    {
        juce::AudioBuffer<float> result (channels, length);
        if (scale == 1.0)
        {
            result.makeCopyOf (take, true);
            return result;
        }

        // Offline, the library pads the start and trims its own delay: output sample n belongs to
        // input sample n. The whole take is studied first, so that every onset is found ahead.
        Stretcher stretcher ((size_t) rate, (size_t) channels,
                             Stretcher::OptionProcessOffline | Stretcher::OptionEngineFiner
                                 | Stretcher::OptionThreadingNever,
                             1.0, scale);
        constexpr int piece = 4096;
        // Silence after the take gives the stretcher room to finish it: without it a take shorter
        // than its analysis window comes out silent. Only the take's own length is kept.
        const int padded = length + std::max (piece, 2 * piece - length);
        stretcher.setExpectedInputDuration ((size_t) padded);
        stretcher.setMaxProcessSize ((size_t) piece);

        std::vector<float> silence ((size_t) piece, 0.0f);
        std::vector<const float*> in ((size_t) channels);
        std::vector<float*> out ((size_t) channels);
        // The input from `position`, and how much of it one call may take (within the take, or
        // silence after it).
        auto inputAt = [&] (int position, int& count)
        {
            const bool inTake = position < length;
            count = std::min (piece, inTake ? length - position : padded - position);
            for (int ch = 0; ch < channels; ++ch)
                in[(size_t) ch] = inTake ? take.getReadPointer (ch, position) : silence.data();
            return in.data();
        };

        for (int position = 0, count = 0; position < padded; position += count)
        {
            if (cancelled())
                return {};
            const auto* input = inputAt (position, count);
            stretcher.study (input, (size_t) count, position + count >= padded);
        }

        // What comes out past the take's length is the padding's, and dropped.
        std::vector<float> discard ((size_t) piece);
        int written = 0;
        auto collect = [&]
        {
            for (int available = stretcher.available(); available > 0; available = stretcher.available())
            {
                const int wanted = std::min (available, written < length ? length - written : piece);
                for (int ch = 0; ch < channels; ++ch)
                    out[(size_t) ch] = written < length ? result.getWritePointer (ch, written) : discard.data();
                const auto got = (int) stretcher.retrieve (out.data(), (size_t) wanted);
                if (got <= 0)
                    break;
                written = written < length ? written + got : written;
            }
        };

        for (int position = 0, count = 0; position < padded; position += count)
        {
            if (cancelled())
                return {};
            const auto* input = inputAt (position, count);
            stretcher.process (input, (size_t) count, position + count >= padded);
            collect();
        }
        collect();

        // The stretcher gives back as many samples as it took; anything it fell short by is silence.
        for (int ch = 0; ch < channels; ++ch)
            result.clear (ch, written, length - written);
        return result;
    }
    catch (...)
    {
        return {};
    }
}

} // namespace marvoli::dsp
