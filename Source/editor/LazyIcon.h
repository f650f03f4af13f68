#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace marvoli::editor
{
/** An embedded picture decoded (through the framework's image cache, so once for every button and
    window) the first time it is drawn, not when its button is made: a picture that only shows on
    hover costs the window's opening nothing. Message thread. */
class LazyIcon
{
public:
    LazyIcon (const void* pngData, int pngSize) noexcept
        : data (pngData),
          size (pngSize)
    {
    }

    const juce::Image& get()
    {
        if (! decoded)
        {
            image = juce::ImageCache::getFromMemory (data, size);
            decoded = true;
        }
        return image;
    }

private:
    const void* data;
    int size;
    bool decoded = false;
    juce::Image image;
};
} // namespace marvoli::editor
