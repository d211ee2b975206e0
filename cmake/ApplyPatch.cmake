# Applies one of the framework patches to a copy of its original, exactly or not at all (see
# FrameworkPatches.cmake). On its own so that tests/build/patch-check can try it on files of its own.

find_program(QORB_PATCH_PROGRAM patch)
if(NOT QORB_PATCH_PROGRAM)
    message(FATAL_ERROR "The framework patches need the 'patch' program (Debian package patch).")
endif()

# Writes `copy`: `original` with `patch_file` applied (see FrameworkPatches.cmake).
function(qorb_apply_framework_patch original patch_file copy)
    if(NOT EXISTS "${original}")
        message(FATAL_ERROR "${original} not found: ${patch_file} cannot be applied")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}" "${patch_file}")

    file(READ "${original}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    set(work "${copy}.work")
    get_filename_component(copy_dir "${copy}" DIRECTORY)
    file(MAKE_DIRECTORY "${copy_dir}")

    foreach(pass dry-run apply)
        file(WRITE "${work}" "${text}")
        set(dry)
        if(pass STREQUAL "dry-run")
            set(dry --dry-run)
        endif()
        execute_process(
            COMMAND "${QORB_PATCH_PROGRAM}" ${dry} --batch --forward --fuzz=0 --no-backup-if-mismatch
                    --reject-file=- --input=${patch_file} "${work}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE errors)
        # patch accepts a hunk found some lines away ("offset"): here only the exact place will do,
        # so a framework that moved the patched lines is reviewed rather than patched by guess.
        # The file's own path is left out of the check: a build folder may hold those words.
        string(REPLACE "${work}" "" messages "${output}")
        if(NOT result EQUAL 0 OR messages MATCHES "offset|fuzz|FAILED|Reversed|ignored")
            file(REMOVE "${work}")
            message(FATAL_ERROR "The framework patch ${patch_file} does not apply exactly to ${original} "
                                "(${pass}):\n${output}${errors}\nReview the patch against this framework version before building.")
        endif()
    endforeach()
    # Copied only when it changed, so a configure run does not rebuild the framework's unit.
    configure_file("${work}" "${copy}" COPYONLY)
    file(REMOVE "${work}")
endfunction()
