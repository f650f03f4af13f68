/*
 * Tests that the window keeps an 800 × 500 layout and reaches its size on screen only through its
 * transform. That size is the host's scale times the user's zoom percent; zooms the window does
 * not offer and meaningless scales are ignored. The chosen zoom is stored in the processor's
 * state, so it survives a restore, and the menu's result handler sets it. At 2x the main sample's
 * waveform is drawn at screen pixels and stays sharp.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace editortest;
using namespace marvoli;

namespace
{
class WindowScale : public EditorTest
{
protected:
    void SetUp() override { open(); }

    /** The window's size on screen: its 800 × 500 through its transform. */
    juce::Rectangle<int> drawnBounds() const
    {
        // The float bounds pass through the transform and are rounded, so a 1.25 scale gives 1000
        // × 625.
        return editor->getLocalBounds().toFloat().transformedBy (editor->getTransform()).toNearestInt();
    }
};
} // namespace

TEST_F (WindowScale, TheHostsScaleAndTheUsersZoomMultiply)
{
    EXPECT_EQ (drawnBounds(), juce::Rectangle<int> (0, 0, 800, 500));
    EXPECT_EQ (editor->getWidth(), 800) << "the layout stays 800 x 500 whatever the scale";

    // The expected size is 800 × 500 × host × zoom / 100; for example 1.5 × 200 % = 3, which gives
    // 2400 × 1500.
    const struct
    {
        float host;
        int zoom;
        int width, height;
    } cases[] {
        { 1.0f, 125, 1000, 625 },
        { 2.0f, 100, 1600, 1000 },
        { 1.5f, 200, 2400, 1500 },
        { 1.0f, 150, 1200, 750 },
    };

    for (const auto& c : cases)
    {
        editor->setScaleFactor (c.host);
        editor->setZoomPercent (c.zoom);
        EXPECT_EQ (drawnBounds(), juce::Rectangle<int> (0, 0, c.width, c.height)) << c.host << " x " << c.zoom;
        EXPECT_EQ (editor->getZoomButton().getPercent(), c.zoom);
    }

    // Zooms the window does not offer, and scales no host means, change nothing.
    editor->setZoomPercent (175);
    // Neither 0 nor NaN changes the scale, and 175 is not offered, so the last case's 1.0 × 150 %
    // (1200 × 750) remains.
    editor->setScaleFactor (0.0f);
    editor->setScaleFactor (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (editor->getZoomPercent(), 150);
    EXPECT_EQ (drawnBounds(), juce::Rectangle<int> (0, 0, 1200, 750));
}

TEST_F (WindowScale, TheZoomIsKeptWithTheInstanceAndTheMenuChoosesIt)
{
    // A menu result equal to an offered percent sets the zoom and writes it to the state.
    editor->getZoomButton().handleMenuResult (200);
    EXPECT_EQ ((int) processor.parameters.state.getProperty (StateIds::uiZoomPercent), 200);

    editor->getZoomButton().handleMenuResult (0); // dismissed
    editor->getZoomButton().handleMenuResult (3);
    // Neither 0 nor 3 is an offered percent, so the zoom stays 200.
    EXPECT_EQ (editor->getZoomPercent(), 200);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    editor.reset();
    TarnikAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    auto reopened = openActiveEditor (restored);
    EXPECT_EQ (reopened->getZoomPercent(), 200);
    // With no host scale applied, the transform is exactly the zoom, 2.0.
    EXPECT_EQ (reopened->getTransform(), juce::AffineTransform::scale (2.0f));

    // A zoom the window does not offer opens at 100 %.
    restored.parameters.state.setProperty (StateIds::uiZoomPercent, 333, nullptr);
    reopened.reset();
    reopened = openActiveEditor (restored);
    EXPECT_EQ (reopened->getZoomPercent(), 100);
    EXPECT_TRUE (reopened->getTransform().isIdentity());
}

TEST_F (WindowScale, TheMainSamplesWaveformStaysSharpWhenDrawnLarger)
{
    // A loud tone fills the waveform's area with one-pixel lines. Copied from a 1x picture they come
    // out light grey between pixels; drawn at the screen's pixels at 2x they are white.
    juce::AudioBuffer<float> tone (1, 48000);
    // A 0.9-amplitude sine advancing 0.05 radians per sample, over 48000 samples, packs the
    // waveform's area with lines.
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.9f * std::sin (0.05f * (float) i));
    auto& button = editor->getDashboard().getMainSampleButton();
    button.updateWaveformImage (tone);
    button.hasFile = true;

    // Each render is taken at the given scale, and the waveform's area is moved by the button's
    // position and scaled into the picture's pixels. Pixels brighter than 0.3 count as lit and
    // those above 0.9 as white. The result is white divided by lit, or 0 when nothing is lit.
    auto whiteShare = [&] (float scale)
    {
        const auto picture = render ("scale-" + juce::String (scale), scale);
        const auto area = (button.waveformArea + button.getPosition()).toFloat() * scale;
        int white = 0, lit = 0;
        for (int y = (int) area.getY(); y < (int) area.getBottom(); ++y)
            for (int x = (int) area.getX(); x < (int) area.getRight(); ++x)
                if (const auto b = picture.getPixelAt (x, y).getBrightness(); b > 0.3f)
                {
                    ++lit;
                    if (b > 0.9f)
                        ++white;
                }
        return lit > 0 ? (double) white / lit : 0.0;
    };

    const double atOne = whiteShare (1.0f), atTwo = whiteShare (2.0f);
    std::cout << "white share of the waveform's lit pixels: " << atOne << " at 1x, " << atTwo << " at 2x\n";
    // At 2x, most lit pixels must be white; at 1x, fewer than half may be.
    EXPECT_GT (atTwo, 0.8);
    EXPECT_LT (atOne, 0.5) << "at 1x the picture is copied as it always was";
}
