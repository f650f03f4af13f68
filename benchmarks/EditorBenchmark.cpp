// Cost of painting the plug-in window, which repaints itself every 8 ms while open.

#include "editor/EmbeddedResources.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"

#include <benchmark/benchmark.h>

namespace
{
struct OpenEditor
{
    explicit OpenEditor (int page)
    {
        processor.parameters.state.setProperty (marvoli::StateIds::uiPageNum, page, nullptr);
        editor = std::make_unique<TarnikAudioProcessorEditor> (processor);
    }

    TarnikAudioProcessor processor;
    std::unique_ptr<TarnikAudioProcessorEditor> editor;
};

// One whole window repaint at a display scale, as the repaint timer asks for it: the editor's
// paint and every visible child, into a software image the size of the window's pixels.
void paintWholeWindow (benchmark::State& state)
{
    const int page = (int) state.range (0);
    const float scale = (float) state.range (1) / 100.0f;
    OpenEditor open (page);
    auto& editor = *open.editor;

    // Window pixels on Linux are RGB, as the peer's backing image is.
    juce::Image canvas (juce::Image::RGB, juce::roundToInt (800 * scale), juce::roundToInt (500 * scale), true);

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (scale));
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (canvas.getPixelData());
    }

    state.SetLabel ((page == 0 ? "DASHBOARD" : "SEQUENCER") + std::string (" at scale ")
                    + std::to_string (scale).substr (0, 4));
}

// What the cached background saves: the 3200 × 2000 picture scaled down on every paint.
void scaleFullBackgroundEveryPaint (benchmark::State& state)
{
    const auto picture = marvoli::EmbeddedResources::image (marvoli::EmbeddedResources::dashboardBackground);
    juce::Image canvas (juce::Image::ARGB, 800, 500, true);

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        g.drawImageTransformed (picture, juce::AffineTransform::scale (0.25f));
        benchmark::DoNotOptimize (canvas.getPixelData());
    }
}

// The cached background alone: a plain copy of window-sized pixels.
void drawCachedBackground (benchmark::State& state)
{
    const auto format = state.range (0) == 0 ? juce::Image::ARGB : juce::Image::RGB;
    const auto picture = marvoli::EmbeddedResources::image (marvoli::EmbeddedResources::dashboardBackground)
                             .rescaled (800, 500, juce::Graphics::highResamplingQuality)
                             .convertedToFormat (format);
    juce::Image canvas (format, 800, 500, true);

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        g.drawImageAt (picture, 0, 0);
        benchmark::DoNotOptimize (canvas.getPixelData());
    }
}
} // namespace

BENCHMARK (paintWholeWindow)->Args ({ 0, 100 })->Args ({ 1, 100 })->Args ({ 0, 200 })->Unit (benchmark::kMicrosecond);
BENCHMARK (scaleFullBackgroundEveryPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (drawCachedBackground)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
