#include "RepaintTimer.h"

#include "PluginEditor.h"

RepaintTimer::RepaintTimer (TarnikAudioProcessorEditor& editorToRepaint) : editor (editorToRepaint) {}

RepaintTimer::~RepaintTimer()
{
    stopTimer();
}

void RepaintTimer::timerCallback()
{
    editor.repaint();
}
