# Run by CPack after it has made the Debian package (CPACK_POST_BUILD_SCRIPTS in Install.cmake).
#
# CPack gives a package postinst and postrm scripts that run ldconfig as soon as any shared
# object sits in /usr/lib or one folder below it, as the CLAP plug-in does in /usr/lib/clap. A
# plug-in is no library the dynamic linker looks up, so the scripts would only run ldconfig for
# nothing (and lintian flags them): the package is rebuilt without them. A script that does
# anything more than that stays.
find_program(TARNWICK_DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    set(tree "${deb}.unpacked")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND "${TARNWICK_DPKG_DEB}" --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    set(dropped FALSE)
    foreach(script IN ITEMS postinst postrm)
        set(path "${tree}/DEBIAN/${script}")
        if(EXISTS "${path}")
            file(READ "${path}" text)
            if(text MATCHES "^#!/bin/sh\n\nset -e\n\nif \\[ \"\\$1\" = \"[a-z]+\" \\]; then\n\tldconfig\nfi\n?$")
                file(REMOVE "${path}")
                set(dropped TRUE)
            endif()
        endif()
    endforeach()
    if(dropped)
        # gzip, as CPack packs it: xz would take minutes longer on each package.
        execute_process(COMMAND "${TARNWICK_DPKG_DEB}" --root-owner-group -Zgzip --build "${tree}" "${deb}"
                        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    endif()
    file(REMOVE_RECURSE "${tree}")
endforeach()
