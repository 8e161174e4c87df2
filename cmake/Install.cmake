# Install rules, the one list of what TARNWICK installs and where. scripts/install.sh,
# `cmake --install build --prefix DIR` and the Debian package (scripts/package.sh) all
# run them:
#
#   bin/tarnwick, bin/tarnwick-render          the app and the renderer
#   lib/vst3/TARNWICK.vst3, lib/lv2/TARNWICK.lv2, lib/clap/TARNWICK.clap
#   share/vst3/presets/TARNWICK/TARNWICK/*.vstpreset   the factory presets for VST3 hosts
#   share/applications/tarnwick.desktop, share/icons/hicolor/*/apps/tarnwick.*
#   share/man/man1/tarnwick.1.gz, tarnwick-render.1.gz
#   share/doc/tarnwick/copyright, changelog.gz

include(GNUInstallDirs)

# Plug-in hosts look in ~/.vst3, ~/.lv2 and ~/.clap for a user's own plug-ins but in
# <prefix>/lib/... for the system's, so these do not follow the prefix alone.
# Relative values are taken from the install prefix; the install can override
# each when it runs (cmake -DTARNWICK_INSTALL_VST3_DIR=... -P cmake_install.cmake),
# which is how scripts/install.sh puts them in a home folder.
set(TARNWICK_INSTALL_VST3_DIR "lib/vst3" CACHE STRING
    "Where the VST3 bundle goes: relative to the install prefix, or absolute")
set(TARNWICK_INSTALL_LV2_DIR "lib/lv2" CACHE STRING
    "Where the LV2 bundle goes: relative to the install prefix, or absolute")
set(TARNWICK_INSTALL_CLAP_DIR "lib/clap" CACHE STRING
    "Where the CLAP plug-in goes: relative to the install prefix, or absolute")
# VST3 hosts look for a plug-in's presets in <presets>/<vendor>/<plug-in>/: ~/.vst3/presets for a
# user, <prefix>/share/vst3/presets for the system.
set(TARNWICK_INSTALL_VST3_PRESETS_DIR "share/vst3/presets" CACHE STRING
    "Where the VST3 presets go (under TARNWICK/TARNWICK): relative to the install prefix, or absolute")

# Install-time code that sets tarnwick_destination to the folder TARNWICK_INSTALL_<what>_DIR
# names: the value the install is run with, or else the configured one.
function(tarnwick_destination_code what output)
    set(${output} "
        if(NOT DEFINED TARNWICK_INSTALL_${what}_DIR)
            set(TARNWICK_INSTALL_${what}_DIR [[${TARNWICK_INSTALL_${what}_DIR}]])
        endif()
        cmake_path(ABSOLUTE_PATH TARNWICK_INSTALL_${what}_DIR BASE_DIRECTORY \"\${CMAKE_INSTALL_PREFIX}\"
                   NORMALIZE OUTPUT_VARIABLE tarnwick_destination)" PARENT_SCOPE)
endfunction()

foreach(format IN ITEMS VST3 LV2)
    string(TOLOWER "${format}" extension)
    tarnwick_destination_code(${format} destination)
    install(CODE "${destination}
        # Plug-in binaries are shared objects, loaded rather than run: 0644, as Debian has them.
        file(INSTALL DESTINATION \"\${tarnwick_destination}\" TYPE DIRECTORY
             FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
             DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                   WORLD_READ WORLD_EXECUTE
             FILES [[$<GENEX_EVAL:$<TARGET_PROPERTY:Tarnwick_${format},JUCE_PLUGIN_ARTEFACT_FILE>>]])
        if(CMAKE_INSTALL_DO_STRIP)
            file(GLOB_RECURSE tarnwick_libraries \"\$ENV{DESTDIR}\${tarnwick_destination}/TARNWICK.${extension}/*.so\")
            foreach(library IN LISTS tarnwick_libraries)
                execute_process(COMMAND [[${CMAKE_STRIP}]] --strip-unneeded --remove-section=.comment
                                        --remove-section=.note \"\${library}\" COMMAND_ERROR_IS_FATAL ANY)
            endforeach()
        endif()
    " COMPONENT plugins)
endforeach()

# A CLAP plug-in is a single shared object rather than a bundle folder.
tarnwick_destination_code(CLAP destination)
install(CODE "${destination}
    file(INSTALL DESTINATION \"\${tarnwick_destination}\" TYPE FILE
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
         FILES [[$<TARGET_FILE:Tarnwick_CLAP>]])
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND [[${CMAKE_STRIP}]] --strip-unneeded --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${tarnwick_destination}/$<TARGET_FILE_NAME:Tarnwick_CLAP>\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
" COMPONENT plugins)

tarnwick_destination_code(VST3_PRESETS destination)
install(CODE "${destination}
    file(GLOB tarnwick_presets [[${TARNWICK_VST3_PRESETS}/*.vstpreset]])
    file(INSTALL DESTINATION \"\${tarnwick_destination}/TARNWICK/TARNWICK\" TYPE FILE
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
         FILES \${tarnwick_presets})
" COMPONENT plugins)

# The app keeps its product name inside the build; installed, it takes the
# lower-case command name Linux users type.
install(PROGRAMS "$<TARGET_FILE:Tarnwick_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}"
        RENAME tarnwick COMPONENT app)
install(TARGETS tarnwick-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT app)
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND [[${CMAKE_STRIP}]]
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tarnwick\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
" COMPONENT app)

install(FILES "${CMAKE_SOURCE_DIR}/resources/tarnwick.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT app)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/resources/icons/hicolor"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons" COMPONENT app)
install(FILES "${CMAKE_SOURCE_DIR}/resources/copyright"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tarnwick" COMPONENT app)

# Man pages and the change log go in compressed, as man and Debian expect them;
# -n keeps the compressed bytes the same from build to build.
find_program(TARNWICK_GZIP gzip REQUIRED)
function(tarnwick_compressed source output_variable)
    get_filename_component(name "${source}" NAME)
    set(copy "${CMAKE_BINARY_DIR}/compressed/${name}")
    add_custom_command(OUTPUT "${copy}.gz"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/compressed"
        COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${copy}"
        COMMAND "${TARNWICK_GZIP}" -9 -n -f "${copy}"
        DEPENDS "${source}"
        VERBATIM)
    set(${output_variable} "${copy}.gz" PARENT_SCOPE)
endfunction()
tarnwick_compressed("${CMAKE_SOURCE_DIR}/docs/man/tarnwick.1" tarnwick_man_app)
tarnwick_compressed("${CMAKE_SOURCE_DIR}/docs/man/tarnwick-render.1" tarnwick_man_render)
tarnwick_compressed("${CMAKE_SOURCE_DIR}/resources/changelog" tarnwick_changelog)
add_custom_target(tarnwick-compressed-docs ALL DEPENDS "${tarnwick_man_app}" "${tarnwick_man_render}" "${tarnwick_changelog}")
install(FILES "${tarnwick_man_app}" "${tarnwick_man_render}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT app)
install(FILES "${tarnwick_changelog}" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tarnwick" COMPONENT app)

# Everything the rules above take, for the scripts that build only that.
add_custom_target(tarnwick-product)
add_dependencies(tarnwick-product Tarnwick_Standalone Tarnwick_VST3 Tarnwick_LV2 Tarnwick_CLAP tarnwick-render
                 tarnwick-vst3-presets tarnwick-compressed-docs)

#===================================================================================
# The Debian package: the same install rules, staged under /usr by CPack.
# Debian's own tools take the packager from DEBFULLNAME and DEBEMAIL.
if(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME})
    set(tarnwick_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
    set(tarnwick_default_maintainer "TARNWICK maintainers <maintainers@tarnwick.invalid>")
endif()
set(TARNWICK_PACKAGE_MAINTAINER "${tarnwick_default_maintainer}" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARNWICK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "echo effect modelled on the PT2399 delay chip")
# The control file keeps these lines as they are, so they are wrapped here.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "TARNWICK models the PT2399 digital delay chip: a one-bit delta-sigma"
    "modulator clocked by the chip's pin-6 resistance, a bit memory, a"
    "demodulator and the chip's own feedback loop, with input level, a"
    "compressor on the echoes, dry/wet mix and a passthrough switch around it."
    "It comes as a standalone JACK/ALSA application, as VST3 and LV2 plug-ins,"
    "and as tarnwick-render, which runs sound files through the same effect"
    "from a terminal.")
# Depends come from the libraries the binaries link (dpkg-shlibdeps). JUCE opens
# X11 and JACK itself at run time, where shlibdeps cannot see them: the X
# libraries draw every window, JACK is one of two audio back ends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1, libjack-jackd2-0 | libjack0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2")
# No ldconfig calls for the CLAP plug-in, a shared object right below /usr/lib (the script tells why).
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/DebWithoutLdconfig.cmake")
include(CPack)
