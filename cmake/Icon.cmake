# The application icon. tools/AppIcon.cpp draws it into resources/icons/ in the
# hicolor theme's layout, and the result is committed: build tarnwick-icons and run
# it with resources/icons as its argument. Not part of the product build.
juce_add_console_app(tarnwick-icons PRODUCT_NAME "tarnwick-icons")
set_target_properties(tarnwick-icons PROPERTIES EXCLUDE_FROM_ALL TRUE)
target_sources(tarnwick-icons PRIVATE "${CMAKE_SOURCE_DIR}/tools/AppIcon.cpp")
tarnwick_juce_defaults(tarnwick-icons)
target_link_libraries(tarnwick-icons
    PRIVATE
        juce::juce_core
        juce::juce_graphics
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)
