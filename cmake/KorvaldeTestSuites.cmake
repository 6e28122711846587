# Read by CTest, not by the configure step: registers one CTest case per GoogleTest suite of a test binary.
# Starting a process costs about 0.1 s, and 0.3 s under AddressSanitizer, which over a few thousand TESTs is minutes of
# CI time; one process per suite pays it a few hundred times instead.
#
# korvalde_add_suites(<binary> <working folder> <list file> <labels> <thread sources>)
# Lists the binary's suites (`--gtest_list_tests`) into <list file> of add_test/set_tests_properties calls and
# includes it. The list is made again only when the binary, the including file or this script is newer than it.
# The suites defined in <thread sources> carry the label `threads` besides <labels>.

# A case is reported skipped only when no test of the suite passed, none failed and nothing came after GoogleTest's
# list of skipped tests (a sanitizer report would): a suite with one skipped TEST among passing ones passes, and a
# failure is never hidden as a skip.
string(CONCAT korvalde_suite_skip_pattern
       "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n"
       "(\\[  SKIPPED \\] [^\n]*\n)*$")

# Suite names, paths and the pattern hold no "]==]".
function(korvalde_suite_list_escape out value)
    set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

# Suite names that the TEST, TEST_F and TEST_P macros of <files> define.
function(korvalde_suites_defined_in out files)
    set(names "")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" lines REGEX "^[ \t]*TEST(_F|_P)?\\([ \t]*[A-Za-z0-9_]+[ \t]*,")
        if(NOT lines)
            message(FATAL_ERROR "${file} defines no GoogleTest suite to label threads")
        endif()
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*TEST(_F|_P)?\\([ \t]*([A-Za-z0-9_]+).*" "\\2" name "${line}")
            list(APPEND names "${name}")
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES names)
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

function(korvalde_add_suites binary working_dir list_file labels thread_sources)
    if(NOT EXISTS "${list_file}" OR NOT "${list_file}" IS_NEWER_THAN "${binary}"
       OR NOT "${list_file}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
       OR NOT "${list_file}" IS_NEWER_THAN "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
        execute_process(COMMAND "${binary}" --gtest_list_tests
                        WORKING_DIRECTORY "${working_dir}"
                        TIMEOUT 60
                        OUTPUT_VARIABLE listing
                        ERROR_VARIABLE listing_errors
                        RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${binary} --gtest_list_tests failed (${result}):\n${listing}${listing_errors}")
        endif()

        # Suite lines start in the first column and end in "." (a typed suite adds "  # TypeParam = ..."); test
        # lines are indented. Parameter values may hold any character, so only suite lines are read.
        string(REPLACE ";" "\\;" listing "${listing}")
        string(REPLACE "\n" ";" lines "${listing}")
        korvalde_suites_defined_in(thread_suites "${thread_sources}")
        set(script "")
        set(suites "")
        foreach(line IN LISTS lines)
            if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
                set(suite "${CMAKE_MATCH_1}")
                list(FIND suites "${suite}" seen)
                if(NOT seen EQUAL -1)
                    continue()
                endif()
                list(APPEND suites "${suite}")
                korvalde_suite_list_escape(name "${suite}")
                korvalde_suite_list_escape(exe "${binary}")
                korvalde_suite_list_escape(filter "--gtest_filter=${suite}.*")
                korvalde_suite_list_escape(dir "${working_dir}")
                korvalde_suite_list_escape(skip "${korvalde_suite_skip_pattern}")
                string(APPEND script "add_test(${name} ${exe} ${filter})\n"
                                     "set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${dir}\n"
                                     "    SKIP_REGULAR_EXPRESSION ${skip}")
                # A parameterized suite is listed as <prefix>/<suite>, a typed one with /<index> after it.
                set(suite_labels ${labels})
                string(REPLACE "/" ";" suite_parts "${suite}")
                foreach(part IN LISTS suite_parts)
                    list(FIND thread_suites "${part}" thread_suite)
                    if(NOT thread_suite EQUAL -1)
                        list(APPEND suite_labels threads)
                        break()
                    endif()
                endforeach()
                if(suite_labels)
                    korvalde_suite_list_escape(label_list "${suite_labels}")
                    string(APPEND script "\n    LABELS ${label_list}")
                endif()
                string(APPEND script ")\n")
                # GoogleTest runs no TEST of a suite named DISABLED_*; say so instead of reporting a pass.
                if(suite MATCHES "^DISABLED_")
                    string(APPEND script "set_tests_properties(${name} PROPERTIES DISABLED TRUE)\n")
                endif()
            endif()
        endforeach()
        file(WRITE "${list_file}" "${script}")
    endif()
    include("${list_file}")
endfunction()
