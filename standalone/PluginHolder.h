#pragma once

// The framework's holder of a Standalone plug-in instance (the instance, the audio and MIDI
// devices, the player between them and its settings dialog). Only its device side is used as it
// is: the app keeps the plug-in's state itself (StateFile, StateSaver) and never lets the holder
// write it into the settings.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
