#include "RepaintTimer.h"

namespace marvoli::editor
{

RepaintTimer::RepaintTimer (juce::Component& componentToRepaint, std::function<bool()> changed)
    : component (componentToRepaint),
      hasChanged (std::move (changed))
{
}

RepaintTimer::~RepaintTimer()
{
    stopTimer();
}

void RepaintTimer::timerCallback()
{
    if (onTick)
        onTick();

    // Children repaint themselves when they change; the component's own drawing is redone as soon
    // as anything it shows has changed, and an unchanged window is left alone.
    if (hasChanged())
        component.repaint();
}

} // namespace marvoli::editor
