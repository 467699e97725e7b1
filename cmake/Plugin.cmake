# The two deliverables, Halvane.vst3 and the standalone Halvane, built from one shared-code
# target that the tests link as well, so JUCE is compiled once.

find_package(JUCE CONFIG REQUIRED)

juce_add_plugin(Halvane
    COMPANY_NAME "Quillsound"
    PRODUCT_NAME "Halvane"
    VERSION 1.0.0
    PLUGIN_MANUFACTURER_CODE Qlsd
    PLUGIN_CODE Hlvn
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT TRUE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Instrument Generator
    FORMATS VST3 Standalone
    COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB HALVANE_PLUGIN_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/processor/*.cpp
    ${CMAKE_SOURCE_DIR}/editor/*.cpp)
target_sources(Halvane PRIVATE ${HALVANE_PLUGIN_SOURCES})
# JUCE's headers count as system headers, so our warning flags apply to our code only.
target_include_directories(Halvane SYSTEM PUBLIC
    ${JUCE_MODULES_DIR}
    ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK)
target_include_directories(Halvane PUBLIC
    ${CMAKE_SOURCE_DIR}/processor
    ${CMAKE_SOURCE_DIR}/editor
    ${CMAKE_SOURCE_DIR}/generator
    ${CMAKE_SOURCE_DIR}/preview)

# The 21 factory presets are part of the product: a build without all of them fails here.
file(GLOB HALVANE_PRESET_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/presets/p*.json)
list(LENGTH HALVANE_PRESET_FILES HALVANE_PRESET_COUNT)
if(NOT HALVANE_PRESET_COUNT EQUAL 21)
    message(FATAL_ERROR "presets/ holds ${HALVANE_PRESET_COUNT} factory presets, not 21")
endif()
juce_add_binary_data(HalvanePresets NAMESPACE HalvanePresetData SOURCES ${HALVANE_PRESET_FILES})
# The framework regenerates the resources only when its list of input files is rewritten, which
# configuring does; without this an edited preset would not reach an incremental build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HALVANE_PRESET_FILES})
set_target_properties(HalvanePresets PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(Halvane PRIVATE HalvanePresets)

target_compile_definitions(Halvane
    PUBLIC
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_JACK=1
        JUCE_ALSA=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1)

target_link_libraries(Halvane
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_devices
        juce::juce_audio_processors
        juce::juce_gui_basics
        juce::juce_data_structures
        juce::juce_events
        juce::juce_core
    PUBLIC
        halvane_generator
        halvane_preview
        juce::juce_recommended_config_flags)

# The link to the VST3 wrapper's edit controller uses the SDK classes the wrapper is built
# from, so it is compiled into the VST3 module only.
set(HALVANE_VST3_SOURCES ${CMAKE_SOURCE_DIR}/processor/vst3/Vst3EditController.cpp)
target_sources(Halvane_VST3 PRIVATE ${HALVANE_VST3_SOURCES})

# The framework's VST3 wrapper keeps a thread-local flag that it sets when a host's parameter
# change arrives with an audio block. In a module that the host opens at run time, such a
# variable is allocated on each thread's first use, which would be a malloc inside the first
# block on every new audio thread; the initial-exec model places it in the room the C library
# sets aside for loaded modules when the module is opened (the module holds one byte of it).
target_compile_options(Halvane_VST3 PRIVATE -ftls-model=initial-exec)

# Our own sources get warnings; JUCE's module sources in the same target do not.
set_source_files_properties(${HALVANE_PLUGIN_SOURCES} ${HALVANE_VST3_SOURCES} PROPERTIES COMPILE_OPTIONS "${HALVANE_WARNINGS}")

# Everything a test program needs to link the shared code: its include paths and definitions.
add_library(halvane_shared INTERFACE)
target_link_libraries(halvane_shared INTERFACE Halvane)
target_include_directories(halvane_shared INTERFACE
    $<TARGET_PROPERTY:Halvane,INCLUDE_DIRECTORIES>)
target_compile_definitions(halvane_shared INTERFACE
    $<TARGET_PROPERTY:Halvane,COMPILE_DEFINITIONS>)
