# The factory presets as hosts' own preset files, written by tools/HostPresets.cpp from the same
# table the panel's arrows step through: LV2 presets in the bundle's own Turtle (listed in its
# manifest, after JUCE's step has written it), and one .vstpreset each for VST3 hosts, which the
# install rules put in the VST3 preset folders.
add_executable(tarnwick-host-presets "${CMAKE_SOURCE_DIR}/tools/HostPresets.cpp")
tarnwick_link_shared_code(tarnwick-host-presets)
tarnwick_juce_defaults(tarnwick-host-presets)

add_dependencies(Tarnwick_LV2 tarnwick-host-presets)
# A new writer rebuilds the bundle, so its post-build steps run again.
set_property(TARGET Tarnwick_LV2 APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:tarnwick-host-presets>")
add_custom_command(TARGET Tarnwick_LV2 POST_BUILD
    COMMAND tarnwick-host-presets lv2 "$<GENEX_EVAL:$<TARGET_PROPERTY:Tarnwick_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
    VERBATIM)

set(TARNWICK_VST3_PRESETS "${CMAKE_BINARY_DIR}/vst3-presets")
add_custom_command(OUTPUT "${TARNWICK_VST3_PRESETS}/.written"
    COMMAND tarnwick-host-presets vst3 "${TARNWICK_VST3_PRESETS}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${TARNWICK_VST3_PRESETS}/.written"
    DEPENDS tarnwick-host-presets
    VERBATIM)
add_custom_target(tarnwick-vst3-presets ALL DEPENDS "${TARNWICK_VST3_PRESETS}/.written")
