#include "TranspositionMaker.h"

#include "dsp/TakeTransposer.h"

#include <cmath>
#include <cstring>

namespace marvoli
{

TranspositionMaker::TranspositionMaker (PlaybackEngine& engineToUse)
    : juce::Thread ("Marvoli transpositions"),
      engine (engineToUse)
{
    startThread (juce::Thread::Priority::low);
}

TranspositionMaker::~TranspositionMaker()
{
    closing.store (true);
    signalThreadShouldExit();
    notify();
    stopThread (-1);
}

void TranspositionMaker::run()
{
    while (! threadShouldExit())
    {
        makeWanted();
        wait (pollMilliseconds);
    }
}

void TranspositionMaker::makeWantedNow()
{
    makeWanted();
}

bool TranspositionMaker::makeWanted()
{
    const std::scoped_lock onePass (pass);
    std::vector<Made> madeThisPass;
    for (int v = 0; v < numVariations; ++v)
    {
        if (closing.load())
            return false;

        const auto wish = engine.getWantedTransposition (v);
        switch (wish.kind)
        {
            case PlaybackEngine::TranspositionWish::Kind::unsettled:
                break;
            case PlaybackEngine::TranspositionWish::Kind::none:
                engine.dropTransposedTakes (v);
                break;
            case PlaybackEngine::TranspositionWish::Kind::pitched:
                makeVariation (v, wish.semitones, madeThisPass);
                break;
        }
    }
    return true;
}

const TranspositionMaker::Made* TranspositionMaker::findMade (const std::vector<Made>& made,
                                                              const PlaybackEngine::PlayedTake& played, float semitones)
{
    const auto& audio = *played.audio;
    for (const auto& m : made)
    {
        if (m.rate != played.rate || m.semitones != semitones || m.source->getNumChannels() != audio.getNumChannels()
            || m.source->getNumSamples() != audio.getNumSamples())
            continue;

        bool same = true;
        for (int ch = 0; ch < audio.getNumChannels() && same; ++ch)
            same = std::memcmp (m.source->getReadPointer (ch), audio.getReadPointer (ch),
                                sizeof (float) * (size_t) audio.getNumSamples())
                   == 0;
        if (same)
            return &m;
    }
    return nullptr;
}

void TranspositionMaker::makeVariation (int v, float semitones, std::vector<Made>& madeThisPass)
{
    for (int k = 0; k < numSlots && ! closing.load(); ++k)
    {
        // Looked at without sharing anything, since most passes find nothing to do.
        if (! engine.slotNeedsTransposition (v, k, semitones))
            continue;
        const auto played = engine.sharePlayedTake (v, k);
        if (played.audio == nullptr || played.audio->getNumSamples() == 0)
            continue;
        if (played.transposition && std::abs (*played.transposition - semitones) <= 0.001f)
            continue;

        auto& failure = failures[v][k];
        if (failure.failed && failure.changes == played.changes && failure.semitones == semitones)
            continue;

        PlaybackEngine::TransposedTake copy { {}, semitones, played.rate };
        if (const auto* made = findMade (madeThisPass, played, semitones))
        {
            copy.audio.makeCopyOf (made->result);
        }
        else
        {
            copy.audio = dsp::TakeTransposer::transpose (*played.audio, played.rate, semitones, &closing);
            if (copy.audio.getNumSamples() == 0)
            {
                if (! closing.load())
                    failure = { played.changes, semitones, true };
                continue;
            }
            madeThisPass.push_back ({ played.audio, played.rate, semitones, {} });
            madeThisPass.back().result.makeCopyOf (copy.audio);
        }

        // Refused when the take changed while it was transposed: the next pass makes it again.
        engine.installTransposedTake (v, k, copy, played.changes);
        // `copy` now holds what was replaced (or the refused copy), freed here.
    }
}

} // namespace marvoli
