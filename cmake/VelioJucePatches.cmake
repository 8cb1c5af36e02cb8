# Mends to Debian's JUCE modules, applied at configure time to a copy of the
# module in the build tree; the installed sources stay as they are. Every
# target that links a patched module (through velio_juce) compiles the copy.
#
# juce_gui_basics: the X11 drag source, and the size hints of a window that
# cannot be resized (see each patch's head for why).

find_program(VELIO_PATCH_PROGRAM patch REQUIRED)

set(VELIO_JUCE_PATCHES
    ${CMAKE_CURRENT_LIST_DIR}/juce-patches/juce_gui_basics-x11-drag-source.patch
    ${CMAKE_CURRENT_LIST_DIR}/juce-patches/juce_gui_basics-x11-fixed-size-hints.patch)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELIO_JUCE_PATCHES})

# velio_patch_juce_module(module patch...): copies the module beside the build,
# applies the patches in order and points the module's target at the copy. The
# copy is named after the patches' contents, so it is made again only when they
# change (and with it the copy's sources are compiled again).
function(velio_patch_juce_module module)
    get_target_property(modules_dir ${module} INTERFACE_JUCE_MODULE_PATH)
    get_target_property(sources ${module} INTERFACE_SOURCES)
    if(NOT modules_dir OR NOT sources)
        message(FATAL_ERROR "JUCE module target ${module} has no module path or sources")
    endif()

    set(digest_input "${modules_dir}")
    foreach(patch_file IN LISTS ARGN)
        file(SHA256 ${patch_file} patch_digest)
        string(APPEND digest_input ";${patch_digest}")
    endforeach()
    string(SHA256 digest "${digest_input}")
    string(SUBSTRING ${digest} 0 16 digest)

    set(root ${CMAKE_BINARY_DIR}/juce-patched/${module})
    set(copy ${root}/${digest})
    if(NOT EXISTS ${copy}/${module}.applied)
        file(REMOVE_RECURSE ${root})
        file(COPY ${modules_dir}/${module} DESTINATION ${copy})
        foreach(patch_file IN LISTS ARGN)
            execute_process(
                COMMAND ${VELIO_PATCH_PROGRAM} -p1 --batch --forward --silent -d ${copy} -i ${patch_file}
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
            if(NOT result EQUAL 0)
                file(REMOVE_RECURSE ${root})
                message(FATAL_ERROR "${patch_file} does not apply to ${modules_dir}/${module}:\n${output}")
            endif()
        endforeach()
        file(TOUCH ${copy}/${module}.applied)
    endif()

    set(patched_sources)
    foreach(source IN LISTS sources)
        string(REPLACE "${modules_dir}/${module}/" "${copy}/${module}/" patched "${source}")
        list(APPEND patched_sources ${patched})
    endforeach()
    if(patched_sources STREQUAL sources)
        message(FATAL_ERROR "None of the sources of ${module} lies in ${modules_dir}/${module}")
    endif()
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES ${patched_sources})
endfunction()

velio_patch_juce_module(juce_gui_basics ${VELIO_JUCE_PATCHES})
