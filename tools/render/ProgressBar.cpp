/*
 * Draws a single-line progress bar on standard error. The constructor fixes whether drawing is
 * possible and records the start time; update draws only after 700 ms and then at most once every
 * 100 ms; finish, which the destructor also runs, erases the line only if it was drawn.
 */
#include "ProgressBar.h"

#include <cstdio>

#if JUCE_WINDOWS
#include <io.h>
#else
#include <unistd.h>
#endif

namespace marvoli::render
{
namespace
{
bool standardErrorIsTerminal()
{
#if JUCE_WINDOWS
    return _isatty (_fileno (stderr)) != 0;
#else
    return isatty (fileno (stderr)) != 0;
#endif
}

constexpr juce::uint32 momentMs = 700; // shorter renders print nothing
constexpr juce::uint32 redrawEveryMs = 100;
constexpr int barWidth = 40;
} // namespace

ProgressBar::ProgressBar (bool allowed)
    : enabled (allowed && standardErrorIsTerminal()),
      startMs (juce::Time::getMillisecondCounter())
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

void ProgressBar::update (double fraction, const juce::String& label)
{
    if (! enabled)
        return;

    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction keeps these differences right when the millisecond counter wraps.
    if (now - startMs < momentMs || (shown && now - lastDrawMs < redrawEveryMs))
        return;

    lastDrawMs = now;
    shown = true;
    // Filled cells are rounded (0.33 gives 13.7, so 13 cells) while the percentage is truncated
    // (0.999 shows 99%); the trailing escape erases what a longer earlier line left behind.
    const int filled = juce::jlimit (0, barWidth, (int) (fraction * barWidth + 0.5));
    const auto line = "\r[" + juce::String::repeatedString ("#", filled)
                      + juce::String::repeatedString ("-", barWidth - filled) + "] "
                      + juce::String (juce::jlimit (0, 100, (int) (fraction * 100.0))) + "% " + label + "\033[K";
    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    if (shown)
    {
        std::fputs ("\r\033[K", stderr);
        std::fflush (stderr);
        shown = false;
    }
}
} // namespace marvoli::render
