# velio_options: warnings (and, in the sanitizer build, instrumentation) for
# our own targets only. JUCE's sources are built without them.
add_library(velio_options INTERFACE)
target_compile_options(velio_options INTERFACE -Wall -Wextra)
if(VELIO_WERROR)
    target_compile_options(velio_options INTERFACE -Werror)
endif()
if(VELIO_FUZZ)
    # Coverage for libFuzzer in every library of ours; the fuzz targets link
    # the fuzzer's own runtime.
    target_compile_options(velio_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(VELIO_SANITIZE)
    target_compile_options(velio_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(velio_options INTERFACE -fsanitize=address,undefined)
endif()
if(VELIO_TSAN)
    if(VELIO_SANITIZE)
        message(FATAL_ERROR "ThreadSanitizer and AddressSanitizer need builds of their own")
    endif()
    target_compile_options(velio_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(velio_options INTERFACE -fsanitize=thread)
endif()

# velio_add_library(name SOURCES ... DEPS ...): a static library of our own
# with our warnings; a folder that has no sources yet gives an interface
# library so that the targets above it still link.
function(velio_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    set(cpp_sources ${ARG_SOURCES})
    list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
    if(NOT cpp_sources)
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE velio_options)
    if(VELIO_SANITIZE)
        target_link_options(${name} INTERFACE -fsanitize=address,undefined)
    endif()
    if(VELIO_TSAN)
        target_link_options(${name} INTERFACE -fsanitize=thread)
    endif()
endfunction()
