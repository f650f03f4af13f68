// The built bundles as a host finds and loads them, one case per format, and the fixture that
// makes instances of them.
#pragma once

#include "SingleBundleLv2.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <iostream>
#include <memory>

namespace hosttest
{
struct PluginFormatCase
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> makeFormat;
    std::function<juce::String (juce::AudioPluginFormat&)> locate; // the file or identifier to scan
    bool keepsParameterOrder; // LV2 hosts list parameters by URI, not in the plug-in's order
    bool negotiatesBuses; // an LV2 plug-in's ports are fixed by its manifest
    std::function<bool()> loadedFromTheBuiltBundle;
};

inline void PrintTo (const PluginFormatCase& c, std::ostream* os)
{
    *os << c.name;
}

inline juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

/** The LV2 bundle of this build, and only that one, whatever the user or the system has
    installed; other bundles of the same plug-in are named once, as ignored. */
inline marvoli::SingleBundleLv2& builtLv2()
{
    static marvoli::SingleBundleLv2 bundle = []
    {
        const juce::File built (MARVOLI_LV2_BUNDLE_DIR);
        for (const auto& other : marvoli::SingleBundleLv2::otherBundlesDeclaring (built, MARVOLI_LV2_URI))
            std::cerr << "host test: ignoring another Marvoli LV2 bundle at " << other.getFullPathName() << std::endl;
        return marvoli::SingleBundleLv2 (built);
    }();
    return bundle;
}

inline std::vector<PluginFormatCase> formatCases()
{
    return {
        { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); },
          [] (juce::AudioPluginFormat&)
          {
              // <bundle>/Contents/x86_64-linux/Marvoli.so → <bundle>
              return juce::File (MARVOLI_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
          },
          true, true, [] { return true; } },
        { "LV2", [] { return builtLv2().createFormat(); },
          [] (juce::AudioPluginFormat&) { return juce::String (MARVOLI_LV2_URI); }, false, false,
          [] { return builtLv2().binaryLoadedFromBundle(); } },
    };
}

class HostLoad : public ::testing::TestWithParam<PluginFormatCase>
{
protected:
    static void SetUpTestSuite() { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { juce.reset(); }

    void SetUp() override
    {
        format = GetParam().makeFormat();
        const auto where = GetParam().locate (*format);
        format->findAllTypesForFile (types, where);
        ASSERT_EQ (types.size(), 1) << "no plug-in found at " << where;
    }

    std::unique_ptr<juce::AudioPluginInstance> makeInstance (double rate = 44100.0, int block = 512)
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (*types[0], rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        EXPECT_TRUE (GetParam().loadedFromTheBuiltBundle()) << "a bundle other than the build's was loaded";
        return instance;
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
};

} // namespace hosttest
