#pragma once

namespace marvoli
{
/** What an open window learns from the processor, on the message thread: the processor knows the
    window only through this, so that the window depends on the processor and never the reverse. */
class PlaybackDisplay
{
public:
    virtual ~PlaybackDisplay() = default;

    /** A note played pattern step `step` and variation `variation` (-1 when its pad names none). */
    virtual void showPlaybackPosition (int step, int variation) = 0;

    /** The processor restored a saved state: pattern, sounds and parameters may all have changed. */
    virtual void stateRestored() = 0;
};
} // namespace marvoli
