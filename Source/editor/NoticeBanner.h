#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace marvoli::editor
{

/** A short message laid over the window for a few seconds, such as why a file was not loaded.
    A new message replaces the one showing and starts the time again. It takes no clicks, so the
    controls beneath stay usable. */
class NoticeBanner : public juce::Component, private juce::Timer
{
public:
    static constexpr int durationMs = 5000;

    explicit NoticeBanner (const juce::Font& font);
    ~NoticeBanner() override;

    void show (const juce::String& message);
    juce::String getMessage() const { return message; }

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    juce::Font font;
    juce::String message;
};

} // namespace marvoli::editor
