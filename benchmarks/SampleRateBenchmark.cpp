// What the rates and the band-limited reading give, measured on output samples, against their goals:
// - inharmonic to harmonic energy of a band-limited 1 kHz sawtooth (48 kHz) played by the main voice
//   at -12, -5, +7, +12 and +19 semitones, for each reader quality (goal: -80 dB or less);
// - a 440 Hz sine recorded at 44.1 kHz played at note 24 in a 48 kHz session, as the main sample and
//   as a take (goal: 440.0 +- 0.05 Hz for 1.000 s +- 1 ms);
// - the take conversion's gain from 20 Hz to 18 kHz between 44.1, 48 and 96 kHz (goal: within 0.1 dB);
// - converting a 10-minute stereo take (background work).

#include "dsp/RateConverter.h"
#include "plugin/PluginProcessor.h"
#include "support/AudioFixtures.h"
#include "support/EngineHarness.h"
#include "support/ProcessorHarness.h"
#include "support/SignalMeasures.h"

#include <chrono>
#include <cstdio>

using namespace marvoli;
using namespace marvoli::test;

namespace
{
using Quality = dsp::BandLimitedInterpolator::Quality;

const char* nameOf (Quality q)
{
    return q == Quality::linear ? "linear" : q == Quality::standard ? "standard" : "high";
}

void aliasTable()
{
    constexpr double rate = 48000.0;
    const auto saw = bandLimitedSawtooth (1000.0, rate, 2 * (int) rate);
    std::printf ("Inharmonic / harmonic energy, band-limited 1 kHz sawtooth at 48 kHz (goal <= -80 dB):\n");
    std::printf ("  %-9s", "quality");
    const int semitones[] { -12, -5, 7, 12, 19 };
    for (int s : semitones)
        std::printf ("  %+4d st ", s);
    std::printf ("\n");

    for (auto quality : { Quality::linear, Quality::standard, Quality::high })
    {
        std::printf ("  %-9s", nameOf (quality));
        for (int s : semitones)
        {
            EngineHarness e (512, 1, rate);
            e.engine.setMainSampleQuality (quality);
            e.access.installMainSample (saw, rate);
            std::vector<float> heard;
            for (int done = 0; done < 24576; done += 512)
            {
                const auto out = done == 0 ? e.run (512, { { 0, noteOn (24 + s) } }) : e.run (512);
                heard.insert (heard.end(), out.getReadPointer (0), out.getReadPointer (0) + 512);
            }
            const double fundamental = 1000.0 * std::pow (2.0, s / 12.0) / rate;
            std::printf ("  %7.1f ", nonHarmonicToHarmonicDb (heard, 4096, 16384, fundamental));
        }
        std::printf (" dB\n");
    }
}

void sineAt441InA48kSession()
{
    AudioFixtures files;
    const auto file = files.writeWav ("sine.wav", sine (440.0, 44100.0, 44100), 44100.0);
    std::printf ("\n440 Hz sine recorded at 44.1 kHz, note 24, 48 kHz session (goal 440.0 +- 0.05 Hz, "
                 "1.000 s +- 1 ms):\n");

    for (bool take : { false, true })
    {
        ProcessorHarness e (512, 2, 48000.0);
        e.set (ParameterIDs::mix, 100.0f);
        e.set (ParameterIDs::effectsOn, 0.0f);
        if (take)
            e.processor.getSampleStore().loadVariationFile (1, 0, file);
        else
            e.processor.getSampleStore().loadMainSample (file);

        std::vector<float> heard;
        for (int done = 0; done < 57600; done += 512)
        {
            const auto out = done == 0 ? e.run (512, { { 0, noteOn (24) } }) : e.run (512);
            heard.insert (heard.end(), out.getReadPointer (0), out.getReadPointer (0) + 512);
        }
        const auto length = soundingLength (heard);
        std::printf ("  %-12s %.4f Hz for %.4f s\n", take ? "take" : "main sample",
                     zeroCrossingFrequency (heard, 48000.0, 480, length - 480), (double) length / 48000.0);
    }
}

/** Gain of the conversion at a frequency: the fitted amplitude of a sine after it, over before. */
double conversionGainDb (double from, double to, double frequency)
{
    const int frames = (int) from / 2;
    const auto converted = dsp::RateConverter::convert (sine (frequency, from, frames, 0.5f), from, to);
    const std::vector<float> x (converted.getReadPointer (0), converted.getReadPointer (0) + converted.getNumSamples());

    // Least squares of cos and sin at the known frequency over the middle half.
    const size_t start = x.size() / 4, length = x.size() / 2;
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    for (size_t n = 0; n < length; ++n)
    {
        const double phase = juce::MathConstants<double>::twoPi * frequency * (double) (start + n) / to;
        const double c = std::cos (phase), s = std::sin (phase);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        xc += x[start + n] * c;
        xs += x[start + n] * s;
    }
    const double det = cc * ss - cs * cs;
    const double a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
    return 20.0 * std::log10 (std::sqrt (a * a + b * b) / 0.5);
}

void conversionFlatness()
{
    std::printf ("\nTake conversion, gain from 20 Hz to 18 kHz (goal within 0.1 dB):\n");
    const std::pair<double, double> pairs[] { { 44100, 48000 }, { 48000, 44100 }, { 44100, 96000 },
                                              { 96000, 44100 }, { 48000, 96000 }, { 96000, 48000 } };
    for (auto [from, to] : pairs)
    {
        double lowest = 1.0e9, highest = -1.0e9;
        for (double f = 20.0; f <= 18000.0; f *= 1.05)
        {
            const double db = conversionGainDb (from, to, f);
            lowest = std::min (lowest, db);
            highest = std::max (highest, db);
        }
        const double db18k = conversionGainDb (from, to, 18000.0);
        lowest = std::min (lowest, db18k);
        highest = std::max (highest, db18k);
        std::printf ("  %5.1f -> %5.1f kHz: %+.4f .. %+.4f dB\n", from / 1000.0, to / 1000.0, lowest, highest);
    }
}

void tenMinuteConversion()
{
    std::printf ("\nConverting a 10-minute stereo take (background work):\n");
    juce::AudioBuffer<float> take (2, 600 * 44100);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* x = take.getWritePointer (ch);
        for (int i = 0; i < take.getNumSamples(); ++i)
            x[i] = 0.3f * (float) std::sin (0.01 * i + ch);
    }
    for (auto [from, to] : { std::pair { 44100.0, 48000.0 }, std::pair { 44100.0, 96000.0 } })
    {
        const auto start = std::chrono::steady_clock::now();
        const auto converted = dsp::RateConverter::convert (take, from, to);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf ("  %.1f -> %.1f kHz: %.2f s (%d frames)\n", from / 1000.0, to / 1000.0, took.count(),
                     converted.getNumSamples());
    }
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    aliasTable();
    sineAt441InA48kSession();
    conversionFlatness();
    tenMinuteConversion();
    pumpMessages();
    return 0;
}
