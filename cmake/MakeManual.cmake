# cmake -DGROFF=... -DSOURCE=... -DOUTPUT=... -P MakeManual.cmake
# Turns the manual's source text into a PDF with groff's gropdf. Written to a
# temporary name first, so a failed run never leaves a broken manual in place.
get_filename_component(out_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
set(partial "${OUTPUT}.partial")
execute_process(
    COMMAND "${GROFF}" -ms -t -Tpdf -wall "${SOURCE}"
    OUTPUT_FILE "${partial}"
    ERROR_VARIABLE warnings
    RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    file(REMOVE "${partial}")
    message(FATAL_ERROR "groff could not make the manual (${status}):\n${warnings}")
endif()
file(RENAME "${partial}" "${OUTPUT}")
