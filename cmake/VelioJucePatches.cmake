# Mends to Debian's JUCE modules, applied at configure time to a copy of the
# module in the build tree; the installed sources stay as they are. Every
# target that links a patched module (through velio_juce) compiles the copy.
#
# juce_gui_basics: the X11 drag source, the size hints of a window that cannot
# be resized, and the colormap each window leaves behind (see each patch's
# head for why). They are applied in this order.

find_program(VELIO_PATCH_PROGRAM patch REQUIRED)

set(VELIO_JUCE_PATCHES
    ${CMAKE_CURRENT_LIST_DIR}/juce-patches/juce_gui_basics-x11-drag-source.patch
    ${CMAKE_CURRENT_LIST_DIR}/juce-patches/juce_gui_basics-x11-fixed-size-hints.patch
    ${CMAKE_CURRENT_LIST_DIR}/juce-patches/juce_gui_basics-x11-free-colormap.patch)

# velio_copy_patched_juce_module(out_var modules_dir module juce_version patch...):
# copies modules_dir/module beside the build, applies the patches in order and
# sets out_var to the folder that holds the patched module.
#
# The copy is named after JUCE's version, the module's path, the contents of
# every file of the module and the patches' contents: an upgrade of JUCE in
# place, or a changed patch, makes a new copy (and with it the copy's sources
# are compiled again), never a copy of the old module beside the new headers.
# Configure runs again when any of these files changes; hashing the ~340 files
# of juce_gui_basics (5 MB) takes a few hundredths of a second.
#
# A patch must apply exactly: with no fuzz, one whose context differs from the
# module (a JUCE whose lines changed) stops configure, instead of landing at
# another place.
function(velio_copy_patched_juce_module out_var modules_dir module juce_version)
    set(module_dir ${modules_dir}/${module})
    if(NOT IS_DIRECTORY ${module_dir})
        message(FATAL_ERROR "JUCE module ${module} is not in ${modules_dir}")
    endif()
    # CONFIGURE_DEPENDS: a file added to or removed from the module also runs
    # configure again.
    file(GLOB_RECURSE module_files LIST_DIRECTORIES false CONFIGURE_DEPENDS
        RELATIVE ${module_dir} ${module_dir}/*)
    list(SORT module_files)

    set(digest_input "JUCE ${juce_version}\n${module_dir}\n")
    set(inputs)
    foreach(file_name IN LISTS module_files)
        file(SHA256 ${module_dir}/${file_name} file_digest)
        string(APPEND digest_input "${file_name} ${file_digest}\n")
        list(APPEND inputs ${module_dir}/${file_name})
    endforeach()
    foreach(patch_file IN LISTS ARGN)
        file(SHA256 ${patch_file} patch_digest)
        string(APPEND digest_input "patch ${patch_digest}\n")
        list(APPEND inputs ${patch_file})
    endforeach()
    # dpkg gives installed files the dates they had in the package, which may
    # be older than this build folder: an upgrade in place would then not
    # look newer. The package's file list in dpkg's database is written anew
    # at every install, so it runs configure again for any upgrade.
    # VELIO_JUCE_INSTALL_RECORDS, when set, names such files instead.
    if(DEFINED VELIO_JUCE_INSTALL_RECORDS)
        list(APPEND inputs ${VELIO_JUCE_INSTALL_RECORDS})
    else()
        find_program(VELIO_DPKG_QUERY dpkg-query)
        if(VELIO_DPKG_QUERY)
            execute_process(
                COMMAND ${VELIO_DPKG_QUERY} -S ${module_dir}
                RESULT_VARIABLE owner_result
                OUTPUT_VARIABLE owner
                ERROR_QUIET)
            if(owner_result EQUAL 0)
                # "package[:arch][, package...]: path"
                string(REGEX REPLACE "^([^:, ]+(:[^:, ]+)?)[:,].*$" "\\1" package "${owner}")
                string(REGEX REPLACE ":[^:]+$" "" package "${package}")
                file(GLOB package_lists /var/lib/dpkg/info/${package}.list /var/lib/dpkg/info/${package}:*.list)
                list(APPEND inputs ${package_lists})
            endif()
        endif()
    endif()
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${inputs})
    string(SHA256 digest "${digest_input}")
    string(SUBSTRING ${digest} 0 16 digest)

    set(root ${CMAKE_BINARY_DIR}/juce-patched/${module})
    set(copy ${root}/${digest})
    if(NOT EXISTS ${copy}/${module}.applied)
        file(REMOVE_RECURSE ${root})
        file(COPY ${module_dir} DESTINATION ${copy})
        foreach(patch_file IN LISTS ARGN)
            execute_process(
                COMMAND ${VELIO_PATCH_PROGRAM} -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch
                        --reject-file=- -d ${copy} -i ${patch_file}
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
            if(NOT result EQUAL 0)
                file(REMOVE_RECURSE ${root})
                # Indented lines are printed as they are, not wrapped.
                string(STRIP "${output}" output)
                string(REPLACE "\n" "\n  " output "  ${output}")
                message(FATAL_ERROR
                    "The JUCE patch ${patch_file} does not apply exactly to the module ${module_dir} "
                    "(JUCE ${juce_version}); the module differs from the one the patch was made for. "
                    "patch said:\n${output}\n")
            endif()
        endforeach()
        file(TOUCH ${copy}/${module}.applied)
    endif()
    set(${out_var} ${copy} PARENT_SCOPE)
endfunction()

# velio_patch_juce_module(module patch...): points the JUCE module target's
# sources at a patched copy of the module (see velio_copy_patched_juce_module).
function(velio_patch_juce_module module)
    get_target_property(modules_dir ${module} INTERFACE_JUCE_MODULE_PATH)
    get_target_property(sources ${module} INTERFACE_SOURCES)
    if(NOT modules_dir OR NOT sources)
        message(FATAL_ERROR "JUCE module target ${module} has no module path or sources")
    endif()
    if(NOT JUCE_VERSION)
        message(FATAL_ERROR "JUCE's version is not known (find_package(JUCE) sets JUCE_VERSION)")
    endif()

    velio_copy_patched_juce_module(copy ${modules_dir} ${module} ${JUCE_VERSION} ${ARGN})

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
