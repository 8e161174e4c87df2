# Sanitizer builds, for the tests only (the plug-in formats are not built in them).
#   address: AddressSanitizer + UndefinedBehaviorSanitizer; with clang also the libFuzzer targets.
#   thread:  ThreadSanitizer, for the tests that run the audio and message threads together.
set(TARNWICK_SANITIZER "" CACHE STRING "Sanitizer to build with: address or thread (empty for none)")
set_property(CACHE TARNWICK_SANITIZER PROPERTY STRINGS "" address thread)

if(TARNWICK_SANITIZER STREQUAL "address")
    # Undefined behaviour stops a test through UBSAN_OPTIONS=halt_on_error, which, unlike
    # -fno-sanitize-recover, still lets a suppression file pass over third-party findings.
    set(tarnwick_sanitize_flags -fsanitize=address,undefined)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        # Coverage for the fuzzers everywhere, so they can steer into JUCE's parsers too.
        list(APPEND tarnwick_sanitize_flags -fsanitize=fuzzer-no-link)
    endif()
elseif(TARNWICK_SANITIZER STREQUAL "thread")
    set(tarnwick_sanitize_flags -fsanitize=thread)
elseif(NOT TARNWICK_SANITIZER STREQUAL "")
    message(FATAL_ERROR "TARNWICK_SANITIZER must be address, thread or empty, not '${TARNWICK_SANITIZER}'")
endif()

if(tarnwick_sanitize_flags)
    add_compile_options(${tarnwick_sanitize_flags} -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=$<IF:$<STREQUAL:${TARNWICK_SANITIZER},address>,address$<COMMA>undefined,thread>)
endif()
