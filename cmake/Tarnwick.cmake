set(TARNWICK_LV2_URI "urn:tarnwick:tarnwick")

juce_add_plugin(Tarnwick
    PRODUCT_NAME "TARNWICK"
    VERSION "${PROJECT_VERSION}"
    COMPANY_NAME "TARNWICK"
    BUNDLE_ID "org.tarnwick.tarnwick"
    FORMATS Standalone VST3 LV2
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    PLUGIN_MANUFACTURER_CODE Trnw
    PLUGIN_CODE Tw99
    VST3_CATEGORIES Fx Delay
    LV2URI "${TARNWICK_LV2_URI}")

file(GLOB_RECURSE tarnwick_sources CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/source/engine/*.cpp" "${CMAKE_SOURCE_DIR}/source/engine/*.h"
    "${CMAKE_SOURCE_DIR}/source/plugin/*.cpp" "${CMAKE_SOURCE_DIR}/source/plugin/*.h"
    "${CMAKE_SOURCE_DIR}/source/editor/*.cpp" "${CMAKE_SOURCE_DIR}/source/editor/*.h")
target_sources(Tarnwick PRIVATE ${tarnwick_sources})
target_include_directories(Tarnwick PUBLIC "${CMAKE_SOURCE_DIR}/source")

tarnwick_juce_defaults(Tarnwick)
target_compile_definitions(Tarnwick PUBLIC
    # Debian's LV2 wrapper reads the URI only from this macro.
    JucePlugin_LV2URI="${TARNWICK_LV2_URI}"
    JUCE_VST3_CAN_REPLACE_VST2=0)

target_link_libraries(Tarnwick
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# The engine's float arithmetic must stay exactly as written: no contraction into FMA.
set_source_files_properties(${tarnwick_sources} PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")

# Anything else (tests, renderer, benchmarks) that links the shared code also
# needs the JUCE headers and settings it was built with.
function(tarnwick_link_shared_code target)
    target_link_libraries(${target} PRIVATE Tarnwick)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Tarnwick,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Tarnwick,COMPILE_DEFINITIONS>)
endfunction()

# The offline renderer hosts the very same processor as the plug-ins. It reads and writes sound
# files through libsndfile (the lossless formats it writes through JUCE's writers).
pkg_check_modules(TARNWICK_SNDFILE REQUIRED IMPORTED_TARGET sndfile)

add_library(TarnwickRender STATIC
    source/render/AudioFileFormat.cpp
    source/render/AudioInput.cpp
    source/render/AudioOutput.cpp
    source/render/Batch.cpp
    source/render/Interrupt.cpp
    source/render/OutputFile.cpp
    source/render/PipeInput.cpp
    source/render/RenderOptions.cpp
    source/render/Renderer.cpp
    source/render/Sndfile.cpp
    source/render/TemporaryFiles.cpp)
tarnwick_link_shared_code(TarnwickRender)
tarnwick_juce_defaults(TarnwickRender)
target_include_directories(TarnwickRender PUBLIC "${CMAKE_SOURCE_DIR}/source")
target_link_libraries(TarnwickRender PUBLIC PkgConfig::TARNWICK_SNDFILE)

add_executable(tarnwick-render source/render/Main.cpp)
tarnwick_link_shared_code(tarnwick-render)
tarnwick_juce_defaults(tarnwick-render)
target_link_libraries(tarnwick-render PRIVATE TarnwickRender)
