/*
 * Renders the editor's custom controls off screen and checks their pixels: the burger button's
 * bars, the page-switch button's caption and arrow, the effect knob's pointer, the rack selector's
 * background, the slot knob's dot and the gain slider's value line. Each test sizes a control,
 * draws it with RenderingTest's renderComponent, sometimes at 4 times scale for the knobs, and
 * probes the alpha or colour of pixels whose places are worked out from the control's geometry.
 * inkedColumns finds the left and right ends of what was drawn, against which the burger and
 * page-button checks are placed. Each look-and-feel set on a control is detached again right after
 * drawing.
 */
#include "EditorTestSupport.h"
#include "editor/BurgerButton.h"
#include "editor/EmbeddedResources.h"
#include "editor/HorizontalSliderLookAndFeel.h"
#include "editor/OutlineKnobLookAndFeel.h"
#include "editor/PageSwitchButton.h"
#include "editor/RackSelectorLookAndFeel.h"
#include "editor/VariationKnobLookAndFeel.h"

#include <cmath>
#include <set>

using namespace editortest;
using namespace marvoli::editor;

namespace
{
// Adds nothing to RenderingTest; it only gives these tests their own name.
class ControlLookTest : public RenderingTest
{
};

juce::Font pageFont()
{
    // The page button's caption font; its extra kerning leaves space after the last letter, which
    // the centring check allows for.
    return juce::Font (marvoli::EmbeddedResources::createDmSansTypeface())
        .withHeight (15.0f)
        .withExtraKerningFactor (0.2f);
}

// Columns holding any visible pixel, from the left.
std::vector<int> inkedColumns (const juce::Image& image, int alphaThreshold = 60)
{
    // An alpha of 60 or less counts as empty, so faint antialiasing at a shape's edge does not
    // widen the ink.
    std::vector<int> columns;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > alphaThreshold)
            {
                columns.push_back (x);
                // Once a column has a visible pixel the rest of it is skipped, so each column is
                // listed once, in order.
                break;
            }
    return columns;
}
} // namespace

TEST_F (ControlLookTest, BurgerBarsSitAtTheirRowsAtAnySize)
{
    struct Case
    {
        int width, height;
        std::set<int> inkedRows;
        int firstColumn, lastColumn;
    };
    const Case cases[] {
        // 10 × 10: bars at y 1.5, 4.5 and 7.5 fall half on two rows each; 8 wide from x 1.
        { 10, 10, { 1, 2, 4, 5, 7, 8 }, 1, 8 },
        // 20 × 13: bars at y 3, 6 and 9 fill one row each; 16 wide from x 2.
        { 20, 13, { 3, 6, 9 }, 2, 17 },
    };

    for (const auto& c : cases)
    {
        BurgerButton button;
        button.setSize (c.width, c.height);
        const auto label = juce::String (c.width) + "x" + juce::String (c.height);
        const auto image = renderComponent (button, label);

        for (int y = 0; y < c.height; ++y)
        {
            // The middle column crosses every bar, so it shows exactly which rows are inked.
            const bool inked = image.getPixelAt (c.width / 2, y).getAlpha() > 60;
            EXPECT_EQ (inked, c.inkedRows.count (y) == 1) << label << " row " << y;
        }

        const auto columns = inkedColumns (image);
        ASSERT_FALSE (columns.empty()) << label;
        EXPECT_EQ (columns.front(), c.firstColumn) << label;
        EXPECT_EQ (columns.back(), c.lastColumn) << label;
        // Equal counts mean no gap between the first and last columns: each bar is one solid run.
        EXPECT_EQ ((int) columns.size(), c.lastColumn - c.firstColumn + 1) << label;
    }
}

TEST_F (ControlLookTest, PageButtonPlacesCaptionAndArrowByPage)
{
    struct Case
    {
        const char* caption;
        int targetPage;
    };
    // SEQUENCER and DASHBOARD have fixed sides; PAGE is tried with both arrows to check centring
    // whichever way it points.
    for (const auto& c : { Case { "SEQUENCER", 1 }, Case { "DASHBOARD", 0 }, Case { "PAGE", 1 }, Case { "PAGE", 0 } })
    {
        PageSwitchButton button (c.caption, c.targetPage, pageFont());
        button.setSize (124, 17);
        const auto label = juce::String (c.caption) + "_to" + juce::String (c.targetPage);
        const auto image = renderComponent (button, label);
        const auto columns = inkedColumns (image);
        ASSERT_FALSE (columns.empty()) << label;

        const int left = columns.front(), right = columns.back();
        const juce::String caption (c.caption);
        if (caption == "SEQUENCER")
            EXPECT_GE (right, 122) << label << ": flush with the right edge";
        else if (caption == "DASHBOARD")
            EXPECT_LE (left, 1) << label << ": flush with the left edge";
        else // the measured text width carries the kerning after its last letter (3 pixels)
            EXPECT_LE (std::abs (left - (123 - right)), 5) << label << ": centred";

        // The 12 × 15 arrow is solid in the middle of its base side and sharp at its tip: probe
        // the arrow's column next to its base at the middle row, and the corner beside its tip.
        const bool pointsRight = c.targetPage == 1;
        // The arrow is 12 wide, so its base is 11 columns in from the tip, which is the outermost
        // inked column on the side it points to.
        const int baseColumn = pointsRight ? right - 11 : left + 11;
        const int tipColumn = pointsRight ? right : left;
        // Row 8 is the middle of the 17-pixel height.
        EXPECT_GT (image.getPixelAt (baseColumn, 8).getAlpha(), 200) << label;
        EXPECT_GT (image.getPixelAt (baseColumn, 2).getAlpha(), 150) << label << ": base spans the height";
        EXPECT_LT (image.getPixelAt (tipColumn, 2).getAlpha(), 60) << label << ": the tip is a point";
    }
}

TEST_F (ControlLookTest, EffectKnobPointerRunsFromStartToEndAngle)
{
    // The framework's default rotary range: 7 o'clock to 5 o'clock through 12.
    struct Case
    {
        double value;
        float angle;
    };
    // 1.2π and 2.8π are the range's ends; half way is 2π, pointing straight up.
    const Case cases[] { { 0.0, 1.2f * juce::MathConstants<float>::pi },
                         { 1.0, 2.8f * juce::MathConstants<float>::pi },
                         { 0.5, 2.0f * juce::MathConstants<float>::pi } };

    OutlineKnobLookAndFeel look;
    for (const auto& c : cases)
    {
        juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
        knob.setLookAndFeel (&look);
        knob.setRange (0.0, 1.0);
        knob.setValue (c.value, juce::dontSendNotification);
        knob.setSize (38, 38);
        const auto label = "value" + juce::String (c.value);
        // Drawn at 4 times scale, so alphaAt multiplies each point by 4 to find its pixel.
        const auto image = renderComponent (knob, label, 4.0f);
        knob.setLookAndFeel (nullptr);

        // For a 38 × 38 knob the ring has radius 16.15 around (19, 20).
        const juce::Point<float> centre (19.0f, 20.0f);
        auto alphaAt = [&image] (juce::Point<float> p)
        { return image.getPixelAt ((int) (p.x * 4.0f), (int) (p.y * 4.0f)).getAlpha(); };

        // Three points along the pointer, from near the centre to near the ring.
        for (float fraction : { 0.3f, 0.6f, 0.85f })
            EXPECT_GT (alphaAt (centre.getPointOnCircumference (16.15f * fraction, c.angle)), 200)
                << label << " at " << fraction;

        // Nothing along the opposite ends of the range.
        for (float other : { 1.2f, 2.8f, 2.0f })
        {
            const float angle = other * juce::MathConstants<float>::pi;
            // Skips the direction the pointer is meant to face, so only the other two are required
            // to be empty.
            if (std::abs (angle - c.angle) > 0.1f)
            {
                EXPECT_LT (alphaAt (centre.getPointOnCircumference (16.15f * 0.6f, angle)), 40)
                    << label << " towards " << other;
            }
        }

        // 0.3 radians lies on the ring away from any of the three pointer angles, so only the ring
        // itself can ink it.
        EXPECT_GT (alphaAt (centre.getPointOnCircumference (16.15f, 0.3f)), 100) << label << ": the ring";
    }
}

TEST_F (ControlLookTest, RackSelectorLooksTheSameWhateverTheMouseDoes)
{
    RackSelectorLookAndFeel look;
    juce::TextButton button ("3");
    button.setSize (38, 17);
    const juce::Colour fill (0xFF3A104A);

    auto draw = [&] (bool over, bool down)
    {
        juce::Image image (juce::Image::ARGB, 38, 17, true);
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, fill, over, down);
        // Each state's image is kept under its own name, such as over1_down0.
        return keep (image, juce::String ("over") + (over ? "1" : "0") + "_down" + (down ? "1" : "0"));
    };

    const auto plain = draw (false, false);
    // (19, 8) is the middle of the 38 × 17 button.
    EXPECT_TRUE (near (plain.getPixelAt (19, 8), fill, 2)) << "filled with the colour passed in";
    EXPECT_GT (plain.getPixelAt (19, 0).getRed(), 200) << "white outline";

    // Hover, press and both are each compared with the plain image pixel by pixel; the first
    // mismatch stops the test.
    for (auto [over, down] : { std::pair (true, false), std::pair (false, true), std::pair (true, true) })
    {
        const auto other = draw (over, down);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 38; ++x)
                ASSERT_EQ (other.getPixelAt (x, y).getARGB(), plain.getPixelAt (x, y).getARGB())
                    << "over " << over << " down " << down << " at " << x << "," << y;
    }
}

TEST_F (ControlLookTest, SlotKnobShowsItsDotInsideThePurpleDisc)
{
    VariationKnobLookAndFeel look;
    look.circleColour = juce::Colour (0xFF3A104A);
    look.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    // The outline and fill are made transparent so the only colours drawn are the disc, its rim
    // and the dot.
    look.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
    look.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);

    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&look);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5, juce::dontSendNotification);
    knob.setSize (28, 28);
    const auto image = renderComponent (knob, "middle", 4.0f);
    knob.setLookAndFeel (nullptr);

    // At the middle of the range the 5.6-pixel dot sits 5 pixels above the centre (14, 14).
    EXPECT_GT (image.getPixelAt (14 * 4, 9 * 4).getRed(), 220);
    // Row 19 is below the centre, away from the dot, where only the disc's purple shows.
    EXPECT_TRUE (near (image.getPixelAt (14 * 4, 19 * 4), juce::Colour (0xFF3A104A), 3));
    // Row 1 at 4 times scale, plus one pixel, lands on the rim at the top of the disc.
    EXPECT_GT (image.getPixelAt (14 * 4, 1 * 4 + 1).getRed(), 150) << "white rim";
}

TEST_F (ControlLookTest, GainSliderDrawsWhiteValueLineUpToItsThumbOverAGreyTrack)
{
    HorizontalSliderLookAndFeel look;
    look.setColour (juce::Slider::backgroundColourId, juce::Colour (0xFF8A8A8A));

    struct Case
    {
        double value;
    };
    for (const auto& c : { Case { 0.0 }, Case { 1.0 } })
    {
        // As the editor sets the gain sliders up: white thumb and value line, no text box.
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&look);
        slider.setColour (juce::Slider::thumbColourId, juce::Colours::white);
        slider.setColour (juce::Slider::trackColourId, juce::Colours::white);
        slider.setRange (0.0, 1.0);
        slider.setValue (c.value, juce::dontSendNotification);
        slider.setSize (178, 15);
        const auto label = "value" + juce::String (c.value);
        const auto image = renderComponent (slider, label);
        slider.setLookAndFeel (nullptr);

        // The track runs between the thumb's radius from each end; the thumb is 15 across.
        const int thumbX = c.value == 0.0 ? 15 : 178 - 15;
        EXPECT_GT (image.getPixelAt (thumbX + 6, 7).getRed(), 230) << label << ": thumb";
        EXPECT_GT (image.getPixelAt (thumbX, 1).getAlpha(), 150) << label << ": thumb is 15 high";

        // Column 89 is the middle of the 178-wide slider, away from both thumb positions.
        const auto middle = image.getPixelAt (89, 7);
        EXPECT_GT (middle.getAlpha(), 200) << label << ": the 2-pixel track line";
        if (c.value == 0.0)
            EXPECT_TRUE (near (middle, juce::Colour (0xFF8A8A8A), 12)) << label << ": no value line at the minimum";
        else
            EXPECT_GT (middle.getRed(), 230) << label << ": value line up to the thumb";

        // Row 5 is two rows above the line's middle row 7, so it must stay clear.
        EXPECT_LT (image.getPixelAt (89, 5).getAlpha(), 20) << label << ": the line is thin";
    }
}
