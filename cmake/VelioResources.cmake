# The user's manual is made from its source text at build time, so that it
# always describes the program being built; the pictures are committed files.
# velio_place_resources(target folder) puts Resource/ and Manual/ into the
# folder of the target's executable, where ResourceManager looks first.

find_program(VELIO_GROFF groff)
if(NOT VELIO_GROFF)
    message(FATAL_ERROR "groff is needed to make the user's manual (Debian package groff; groff-base has no PDF output)")
endif()

set(VELIO_MANUAL_SOURCE ${CMAKE_SOURCE_DIR}/Manual/source/manual_en.ms)
set(VELIO_MANUAL_DIR ${CMAKE_BINARY_DIR}/Manual)
set(VELIO_MANUAL_PDF "${VELIO_MANUAL_DIR}/English/VELIO Manager User's Manual_EN.pdf")

add_custom_command(
    OUTPUT ${VELIO_MANUAL_PDF}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${VELIO_GROFF} -DSOURCE=${VELIO_MANUAL_SOURCE} -DOUTPUT=${VELIO_MANUAL_PDF}
            -P ${CMAKE_SOURCE_DIR}/cmake/MakeManual.cmake
    DEPENDS ${VELIO_MANUAL_SOURCE} ${CMAKE_SOURCE_DIR}/cmake/MakeManual.cmake
    COMMENT "Making the user's manual"
    VERBATIM)
add_custom_target(velio_manual ALL DEPENDS ${VELIO_MANUAL_PDF})

function(velio_place_resources target folder)
    set(copy_target ${target}_resources)
    # Runs on every build (a copy of a few small files), so an edited picture
    # or a remade manual always reaches the executable's folder.
    add_custom_target(${copy_target}
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/Resource ${folder}/Resource
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${VELIO_MANUAL_DIR} ${folder}/Manual
        VERBATIM)
    add_dependencies(${copy_target} velio_manual)
    add_dependencies(${target} ${copy_target})
endfunction()
