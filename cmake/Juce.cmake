# JUCE 8 comes from -DJUCE_DIR=... when given, otherwise from the Debian source
# package that scripts/setup.sh unpacks into .deps/.
set(JUCE_DIR "" CACHE PATH "A JUCE 8 source tree (default: the one scripts/setup.sh fetches)")
if(NOT JUCE_DIR)
    set(JUCE_DIR "${CMAKE_SOURCE_DIR}/.deps/juce-8.0.6+ds-2")
endif()
if(NOT EXISTS "${JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR
        "No JUCE 8 sources at ${JUCE_DIR}.\n"
        "Run scripts/setup.sh to fetch them, or pass -DJUCE_DIR=/path/to/JUCE.")
endif()
add_subdirectory("${JUCE_DIR}" juce EXCLUDE_FROM_ALL)

# Debian's JUCE drops the bundled codecs and image libraries in favour of the
# system ones, so every JUCE target links them from pkg-config.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TARNWICK_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)

function(tarnwick_juce_defaults target)
    target_compile_definitions(${target} PRIVATE
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_ALSA=1
        JUCE_JACK=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0)
    target_link_libraries(${target} PRIVATE PkgConfig::TARNWICK_SYSTEM_LIBS)
endfunction()
