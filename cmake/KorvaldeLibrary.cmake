# Read by CTest to register a test binary's cases.
set(KORVALDE_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KorvaldeTestSuites.cmake)

# korvalde_library(<name> DIR <folder> [DEPS <libs...>])
# One static library per subsystem folder: every .cpp below the folder, headers included from the project root.
function(korvalde_library name)
    cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# The GoogleTest and GoogleMock headers, precompiled once and reused by every test binary. The compiler uses a
# precompiled header only where the macros match, so every test binary and the header get the same definitions
# (_REENTRANT as SDL's flags give it to the binaries that link SDL).
function(korvalde_test_pch)
    if(TARGET korvalde_test_pch)
        return()
    endif()
    set(source ${CMAKE_BINARY_DIR}/korvalde_test_pch.cpp)
    if(NOT EXISTS ${source})
        file(WRITE ${source} "// Holds the precompiled GoogleTest headers the test binaries reuse.\n")
    endif()
    add_library(korvalde_test_pch OBJECT ${source})
    korvalde_test_definitions(korvalde_test_pch)
    target_link_libraries(korvalde_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(korvalde_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endfunction()

function(korvalde_test_definitions target)
    target_compile_definitions(${target} PRIVATE KORVALDE_DATA_DIR="${KORVALDE_DATA_DIR}"
                                                 KORVALDE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" _REENTRANT)
endfunction()

# korvalde_test(<name> DIR <folder> | SOURCES <files...> [DEPS <libs...>] [LABELS <labels...>]
#               [THREAD_SOURCES <files...>])
# One GoogleTest binary per tested folder; every GoogleTest suite becomes one CTest case, run in one process
# (`--gtest_filter=<suite>.*`): a process per TEST cost minutes of CI time in process starts, most of it under the
# sanitizers. The suites are listed when CTest runs (KorvaldeTestSuites.cmake), not after every link, so a build
# never runs a test binary.
# LABELS label every suite of the binary; the suites defined in THREAD_SOURCES (files of the binary whose tests run
# on threads) are labelled `threads` as well. With KORVALDE_TSAN only binaries with such suites are built and
# registered: the ThreadSanitizer build serves those suites alone.
function(korvalde_test name)
    cmake_parse_arguments(ARG "" "DIR" "SOURCES;DEPS;LABELS;THREAD_SOURCES" ${ARGN})
    if(ARG_DIR)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
    endif()
    add_executable(${name} ${sources} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} korvalde_test_support GTest::gtest GTest::gtest_main GTest::gmock)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    korvalde_test_definitions(${name})
    korvalde_test_pch()
    target_precompile_headers(${name} REUSE_FROM korvalde_test_pch)

    if(KORVALDE_TSAN)
        if(NOT ARG_THREAD_SOURCES AND NOT "threads" IN_LIST ARG_LABELS)
            return()
        endif()
        set_property(GLOBAL APPEND PROPERTY KORVALDE_THREADS_TEST_TARGETS ${name})
    endif()
    list(TRANSFORM ARG_THREAD_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")

    set(base ${CMAKE_CURRENT_BINARY_DIR}/${name})
    file(GENERATE OUTPUT ${base}_include.cmake CONTENT
"if(EXISTS [==[$<TARGET_FILE:${name}>]==])
    include([==[${KORVALDE_TEST_SUITES_SCRIPT}]==])
    korvalde_add_suites([==[$<TARGET_FILE:${name}>]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==] [==[${base}_suites.cmake]==]
                        [==[${ARG_LABELS}]==] [==[${ARG_THREAD_SOURCES}]==])
else()
    add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
