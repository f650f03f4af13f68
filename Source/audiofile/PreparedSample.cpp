/*
 * Turns a sound file, or audio already decoded, into a PreparedSample and then adds what a take
 * needs for playback. forMainSample and forSlot decode through AudioFileDecoder and pass the
 * buffer and its rate to mainSampleFromAudio or slotFromAudio; those two differ only in that the
 * main sample also gets waveform columns. makeSessionCopy fills sessionCopy when the take's rate
 * differs from the session's. makeTransposition reads that copy, so it must run after
 * makeSessionCopy for the same session rate.
 */
#include "PreparedSample.h"

#include "AudioFileDecoder.h"
#include "dsp/RateConverter.h"
#include "dsp/TakeTransposer.h"

namespace marvoli
{
PreparedSample PreparedSample::mainSampleFromAudio (const juce::File& file, juce::AudioBuffer<float>&& audio,
                                                    double sampleRate)
{
    PreparedSample prepared;
    prepared.file = file;
    prepared.sampleRate = sampleRate;
    // The columns are computed before the buffer is moved into `audio`, since `audio` is the
    // moved-from argument's only reader afterwards.
    prepared.overview = WaveformOverview::compute (audio, WaveformOverview::defaultColumns);
    prepared.audio = std::move (audio);
    return prepared;
}

PreparedSample PreparedSample::slotFromAudio (const juce::File& file, juce::AudioBuffer<float>&& audio,
                                              double sampleRate)
{
    PreparedSample prepared;
    prepared.file = file;
    prepared.sampleRate = sampleRate;
    prepared.audio = std::move (audio);
    return prepared;
}

std::optional<PreparedSample> PreparedSample::forMainSample (const juce::File& file, juce::String* refusal)
{
    double rate = 0.0;
    if (auto decoded = AudioFileDecoder::decode (file, &rate, refusal))
        return mainSampleFromAudio (file, std::move (*decoded), rate);
    return std::nullopt;
}

std::optional<PreparedSample> PreparedSample::forSlot (const juce::File& file, juce::String* refusal)
{
    double rate = 0.0;
    if (auto decoded = AudioFileDecoder::decode (file, &rate, refusal))
        return slotFromAudio (file, std::move (*decoded), rate);
    return std::nullopt;
}

void PreparedSample::makeSessionCopy (double sessionRate)
{
    if (sampleRate <= 0.0 || sessionRate <= 0.0 || sampleRate == sessionRate)
    {
        sessionCopy = {};
        return;
    }
    // A copy already made for this rate is kept: a take at 44100 Hz converted for a 48000 Hz
    // session is not converted again on a second call with 48000.
    if (sessionCopy.rate == sessionRate)
        return;

    sessionCopy.audio = dsp::RateConverter::convert (audio, sampleRate, sessionRate);
    sessionCopy.rate = sessionRate;
}
void PreparedSample::makeTransposition (double sessionRate, float semitones)
{
    // What plays: the take itself at the session's rate (or before the session has one), else its copy.
    const bool ownRate = sampleRate <= 0.0 || sessionRate <= 0.0 || sampleRate == sessionRate;
    const auto& played = ownRate ? audio : sessionCopy.audio;
    // With the take's rate unknown (0), the session's rate stands in; when both are unknown the
    // rate is 0 and the check below empties `transposed`.
    const double rate = ownRate ? (sampleRate > 0.0 ? sampleRate : sessionRate) : sessionCopy.rate;
    // An empty buffer here, such as a sessionCopy never filled, also leaves no transposition.
    if (played.getNumSamples() == 0 || rate <= 0.0)
    {
        transposed = {};
        return;
    }
    transposed = { dsp::TakeTransposer::transpose (played, rate, semitones), semitones, sessionRate };
}

} // namespace marvoli
