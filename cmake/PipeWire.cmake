# The app's own PipeWire audio device (source/pipewire/). Only the standalone app has it: JUCE
# asks for it through a weak hook (scripts/juce-patches/0303-*), which the plug-ins, linking the
# same shared code without these sources, leave unresolved, so they never load libpipewire.
pkg_check_modules(TARNWICK_PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)

file(GLOB tarnwick_pipewire_sources CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/source/pipewire/*.cpp" "${CMAKE_SOURCE_DIR}/source/pipewire/*.h")
target_sources(Tarnwick_Standalone PRIVATE ${tarnwick_pipewire_sources})
target_link_libraries(Tarnwick_Standalone PRIVATE PkgConfig::TARNWICK_PIPEWIRE)
