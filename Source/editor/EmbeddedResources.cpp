/*
 * Maps fixed resource indices to byte arrays compiled into the plug-in, decodes pictures through
 * the image cache and builds DM Sans typefaces from those bytes. The shared typeface lives in one
 * holder made lazily on the message thread and deleted with the framework's other shutdown
 * objects.
 */
#include "EmbeddedResources.h"

#include <MarvoliBinaryData.h>

namespace marvoli::EmbeddedResources
{
namespace
{
// Released with the framework's other shared objects at shutdown, before the leak checks run;
// a plain static would outlive them.
struct SharedTypefaceHolder : public juce::DeletedAtShutdown
{
    // Clearing the pointer lets a call after shutdown build a new holder instead of using a
    // deleted one.
    ~SharedTypefaceHolder() override { instance = nullptr; }

    juce::Typeface::Ptr typeface = createDmSansTypeface();
    static inline SharedTypefaceHolder* instance = nullptr;
};
} // namespace

Blob get (int index)
{
    // Indices outside the enum, such as 4 or 5, fall to default and give an empty blob.
    switch (index)
    {
        case dmSansRegular:
            return { MarvoliBinaryData::DMSans_400Regular_ttf, MarvoliBinaryData::DMSans_400Regular_ttfSize };
        case importIconWhite:
            return { MarvoliBinaryData::ImportIconWhite_png, MarvoliBinaryData::ImportIconWhite_pngSize };
        case importIconGrey:
            return { MarvoliBinaryData::ImportIconGrey_png, MarvoliBinaryData::ImportIconGrey_pngSize };
        case dashboardBackground:
            return { MarvoliBinaryData::DashboardBackground_png, MarvoliBinaryData::DashboardBackground_pngSize };
        case sequencerBackground:
            return { MarvoliBinaryData::SequencerBackground_png, MarvoliBinaryData::SequencerBackground_pngSize };
        case powerIcon:
            return { MarvoliBinaryData::PowerIcon_png, MarvoliBinaryData::PowerIcon_pngSize };
        case resetIcon:
            return { MarvoliBinaryData::ResetIcon_png, MarvoliBinaryData::ResetIcon_pngSize };
        case rewindIcon:
            return { MarvoliBinaryData::RewindIcon_png, MarvoliBinaryData::RewindIcon_pngSize };
        default:
            return {};
    }
}

juce::Image image (int index)
{
    const auto blob = get (index);
    // An empty blob yields an empty image rather than a decode of no bytes.
    return blob.data != nullptr ? juce::ImageCache::getFromMemory (blob.data, blob.size) : juce::Image();
}

juce::Typeface::Ptr createDmSansTypeface()
{
    const auto blob = get (dmSansRegular);
    return juce::Typeface::createSystemTypefaceFor (blob.data, (size_t) blob.size);
}

juce::Typeface::Ptr sharedDmSansTypeface()
{
    // The null check and creation are not locked, so only the message thread may call this.
    JUCE_ASSERT_MESSAGE_THREAD

    if (SharedTypefaceHolder::instance == nullptr)
        SharedTypefaceHolder::instance = new SharedTypefaceHolder();

    return SharedTypefaceHolder::instance->typeface;
}
} // namespace marvoli::EmbeddedResources
