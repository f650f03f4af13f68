# The framework as a plug-in host sees it: the JUCE modules compiled once per build configuration
# with VST3 and LV2 hosting switched on, for every program that loads the built bundles (the render
# tool, the host suite) or shares the render tool's code (its MIDI reader's tests, fuzzer and
# benchmark), and built only where one of them is. The plug-in itself compiles its own copy, without
# hosting, in its shared-code target.
add_library(marvoli_hosting_framework STATIC EXCLUDE_FROM_ALL)
target_link_libraries(marvoli_hosting_framework
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
    PUBLIC
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        z
        marvoli::codecs
        juce::juce_recommended_config_flags)
target_compile_definitions(marvoli_hosting_framework PUBLIC
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0)
# Programs that link it see the modules' headers and settings exactly as they were compiled.
target_include_directories(marvoli_hosting_framework INTERFACE
    $<TARGET_PROPERTY:marvoli_hosting_framework,INCLUDE_DIRECTORIES>)
target_compile_definitions(marvoli_hosting_framework INTERFACE
    $<TARGET_PROPERTY:marvoli_hosting_framework,COMPILE_DEFINITIONS>)

# Makes a target one that hosts plug-ins: it compiles against this framework, and the plug-in's
# layers it links bring this copy of the framework instead of the plug-in's own.
function(marvoli_hosts_plugins target)
    set_target_properties(${target} PROPERTIES MARVOLI_HOSTS_PLUGINS ON)
    target_link_libraries(${target} PUBLIC marvoli_hosting_framework)
endfunction()
