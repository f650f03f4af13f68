#include "RepaintTimer.h"

#include "PluginEditor.h"

RepaintTimer::RepaintTimer (TarnikAudioProcessorEditor& editorToRepaint)
    : editor (editorToRepaint)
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

    // Children repaint themselves when they change; the editor's own drawing is redone as soon
    // as anything it shows has changed, and an unchanged window is left alone.
    if (editor.needsRepaint())
        editor.repaint();
}
