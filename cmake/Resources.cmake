# The editor's embedded assets. The six images are drawn by tools/FilmStrips.cpp
# and committed; the two fonts are TeX Gyre Heros from Debian's fonts-texgyre,
# renamed on the way in so the code can look them up by a stable file name. Last
# comes the app icon (tools/AppIcon.cpp, cmake/Icon.cmake), which the standalone
# app's window carries.

find_file(TARNWICK_FONT_REGULAR texgyreheros-regular.otf
    PATHS /usr/share/texmf/fonts/opentype/public/tex-gyre
          /usr/share/texlive/texmf-dist/fonts/opentype/public/tex-gyre
          /usr/share/fonts/opentype/texgyre
    NO_DEFAULT_PATH)
find_file(TARNWICK_FONT_BOLD texgyreheros-bold.otf
    PATHS /usr/share/texmf/fonts/opentype/public/tex-gyre
          /usr/share/texlive/texmf-dist/fonts/opentype/public/tex-gyre
          /usr/share/fonts/opentype/texgyre
    NO_DEFAULT_PATH)
if(NOT TARNWICK_FONT_REGULAR OR NOT TARNWICK_FONT_BOLD)
    message(FATAL_ERROR
        "The editor font TeX Gyre Heros (texgyreheros-regular.otf and texgyreheros-bold.otf) "
        "was not found.\nInstall the Debian package fonts-texgyre (scripts/setup.sh does), "
        "or point TARNWICK_FONT_REGULAR and TARNWICK_FONT_BOLD at the two files.")
endif()

set(tarnwick_font_dir "${CMAKE_BINARY_DIR}/resources")
configure_file("${TARNWICK_FONT_REGULAR}" "${tarnwick_font_dir}/standard-book.otf" COPYONLY)
configure_file("${TARNWICK_FONT_BOLD}" "${tarnwick_font_dir}/standard-bold.otf" COPYONLY)

# The order here is the order of BinaryData::namedResourceList.
juce_add_binary_data(TarnwickBinaryData
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES
        "${CMAKE_SOURCE_DIR}/resources/Big-Knob-Filmstrip.png"
        "${CMAKE_SOURCE_DIR}/resources/midium-Knob-Filmstrip.png"
        "${CMAKE_SOURCE_DIR}/resources/Small-Knob-Filmstrip.png"
        "${CMAKE_SOURCE_DIR}/resources/Slider-01-Filmstrip.png"
        "${CMAKE_SOURCE_DIR}/resources/Slide.png"
        "${CMAKE_SOURCE_DIR}/resources/Button-01-Filmstrip.png"
        "${tarnwick_font_dir}/standard-book.otf"
        "${tarnwick_font_dir}/standard-bold.otf"
        "${CMAKE_SOURCE_DIR}/resources/icons/hicolor/128x128/apps/tarnwick.png")

# Linked privately, yet tarnwick_link_shared_code still hands BinaryData.h's
# folder on: it forwards Tarnwick's include directories, which take in the
# interface of everything Tarnwick links.
target_link_libraries(Tarnwick PRIVATE TarnwickBinaryData)

# Redraws the committed images: build tarnwick-filmstrips and run it with the
# resources folder as its argument. Not part of the product build. The drawing is
# the editor's own source file, with its compile options, so both give the very
# same pixels.
juce_add_console_app(tarnwick-filmstrips PRODUCT_NAME "tarnwick-filmstrips")
set_target_properties(tarnwick-filmstrips PROPERTIES EXCLUDE_FROM_ALL TRUE)
target_sources(tarnwick-filmstrips PRIVATE
    "${CMAKE_SOURCE_DIR}/tools/FilmStrips.cpp"
    "${CMAKE_SOURCE_DIR}/source/editor/PanelArt.cpp")
target_include_directories(tarnwick-filmstrips PRIVATE "${CMAKE_SOURCE_DIR}/source")
tarnwick_juce_defaults(tarnwick-filmstrips)
target_link_libraries(tarnwick-filmstrips
    PRIVATE
        juce::juce_core
        juce::juce_graphics
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)
