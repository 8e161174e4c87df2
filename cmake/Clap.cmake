# TARNWICK.clap: the CLAP plug-in, the project's own wrapper (source/clap/) around the same
# shared code the JUCE formats wrap. It is built against the CLAP 1.1 headers Debian's dpf-source
# package installs; nothing else depends on it.
find_path(TARNWICK_CLAP_INCLUDE_DIR clap/entry.h
    PATHS /usr/share/dpf/distrho/src
    NO_DEFAULT_PATH
    DOC "Where the CLAP headers are (clap/entry.h below it)")
if(NOT TARNWICK_CLAP_INCLUDE_DIR)
    message(FATAL_ERROR "No CLAP headers found: scripts/setup.sh installs them (Debian's dpf-source).")
endif()

file(GLOB tarnwick_clap_sources CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/source/clap/*.cpp" "${CMAKE_SOURCE_DIR}/source/clap/*.h")
add_library(Tarnwick_CLAP MODULE ${tarnwick_clap_sources})
tarnwick_link_shared_code(Tarnwick_CLAP)
tarnwick_juce_defaults(Tarnwick_CLAP)
target_include_directories(Tarnwick_CLAP SYSTEM PRIVATE "${TARNWICK_CLAP_INCLUDE_DIR}")
target_include_directories(Tarnwick_CLAP PRIVATE "${CMAKE_SOURCE_DIR}/source")
target_compile_definitions(Tarnwick_CLAP PRIVATE
    TARNWICK_CLAP_ID="org.tarnwick.tarnwick"
    TARNWICK_CLAP_VERSION="${PROJECT_VERSION}")
target_link_libraries(Tarnwick_CLAP PRIVATE
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)

# A host loads many plug-ins into one process: only the entry point is seen from outside, so
# this copy of JUCE never meets another plug-in's.
set(tarnwick_clap_exports "${CMAKE_CURRENT_BINARY_DIR}/clap-exports.map")
file(WRITE "${tarnwick_clap_exports}" "{ global: clap_entry; local: *; };\n")
set_target_properties(Tarnwick_CLAP PROPERTIES
    OUTPUT_NAME TARNWICK
    PREFIX ""
    SUFFIX ".clap"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/Tarnwick_artefacts/$<CONFIG>/CLAP"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${tarnwick_clap_exports}")
target_link_options(Tarnwick_CLAP PRIVATE
    "LINKER:--version-script=${tarnwick_clap_exports}"
    "LINKER:--no-undefined")
