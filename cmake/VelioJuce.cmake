# JUCE's module sources are compiled once, into velio_juce, which every
# executable links. The compile definitions live in velio_juce_config so that
# the library and every consumer see the same configuration.

add_library(velio_juce_config INTERFACE)
target_compile_definitions(velio_juce_config INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    # Translucent windows (the drag image) where a compositing manager runs.
    JUCE_USE_XRENDER=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_ALSA=0
    JUCE_JACK=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_APPLICATION_NAME_STRING="VELIO Manager"
    JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")

include(${CMAKE_CURRENT_LIST_DIR}/VelioJucePatches.cmake)
velio_patch_juce_module(juce_gui_basics ${VELIO_JUCE_PATCHES})

# Tests and benchmarks are not standalone applications; the application
# target turns this back on through juce_add_gui_app.
add_library(velio_juce STATIC)
set(VELIO_JUCE_MODULES
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_cryptography
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra)
target_link_libraries(velio_juce
    PRIVATE ${VELIO_JUCE_MODULES}
    PUBLIC velio_juce_config juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_compile_definitions(velio_juce PRIVATE JUCE_STANDALONE_APPLICATION=0)
# Consumers get the modules' include paths and availability flags, not their sources.
target_include_directories(velio_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:velio_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(velio_juce INTERFACE
    $<FILTER:$<TARGET_PROPERTY:velio_juce,COMPILE_DEFINITIONS>,EXCLUDE,JUCE_STANDALONE_APPLICATION>)
set_target_properties(velio_juce PROPERTIES
    CXX_VISIBILITY_PRESET hidden)
# ThreadSanitizer must see JUCE's threads, locks and atomics as well, or it
# reports every hand-over through them.
if(VELIO_TSAN)
    target_compile_options(velio_juce PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(velio_juce INTERFACE -fsanitize=thread)
endif()
find_package(Threads REQUIRED)
target_link_libraries(velio_juce PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
