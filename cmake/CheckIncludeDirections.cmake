# cmake -DSOURCE_DIR=<repository root> -P CheckIncludeDirections.cmake
# Fails when a library includes a library above it, or spells an include of our own code other than quoted from
# the repository root (an include that a path trick or an include directory resolves would hide its direction).
#
cmake_minimum_required(VERSION 3.25)

# What each folder may include, longest prefix first. A folder absent from the tree is simply not checked.
# The physics libraries reach the platform layer only through Common/Base's kernel wrappers.
set(allowed_platform platform)
set(allowed_framework platform framework)
set(allowed_launcher platform framework launcher)
set(allowed_game platform framework launcher game Common Collide agents Dynamics constraints geometry)
set(allowed_Common/Base platform Common)
set(allowed_Common/serialization Common)
set(allowed_Common Common)
set(allowed_Collide Common Collide)
set(allowed_agents Common Collide agents)
set(allowed_geometry Common geometry)
set(allowed_Dynamics Common Collide agents geometry Dynamics constraints)
set(allowed_constraints Common Collide agents geometry Dynamics constraints)
set(allowed_content platform content)
set(checked_folders platform framework launcher game Common/Base Common/serialization Common Collide agents geometry Dynamics constraints
                    content)
# Every folder of our own code: an include whose first component is one of these is ours.
set(our_folders platform framework launcher game Common Collide agents Dynamics constraints geometry content)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(faults "")
set(seen_files "")
foreach(folder IN LISTS checked_folders)
    if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
        continue()
    endif()
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.hpp
         ${SOURCE_DIR}/${folder}/*.inl ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.c)
    foreach(file IN LISTS files)
        # Common/Base comes before Common, so its files keep their own rule.
        if(file IN_LIST seen_files)
            continue()
        endif()
        list(APPEND seen_files ${file})
        file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS lines)
            if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^\">]+)[\">]")
                continue()
            endif()
            set(quote "${CMAKE_MATCH_1}")
            set(name "${CMAKE_MATCH_2}")
            string(REGEX REPLACE "/.*" "" top "${name}")
            # A "." or ".." step would let the first folder name a library the include then leaves.
            if(quote STREQUAL "\"" AND (NOT EXISTS ${SOURCE_DIR}/${name} OR name MATCHES "(^|/)\\.\\.?(/|$)"))
                list(APPEND faults "${file}: \"${name}\" is not a path from the repository root")
            elseif(top IN_LIST our_folders AND NOT name STREQUAL top)
                if(quote STREQUAL "<")
                    list(APPEND faults "${file}: <${name}> is our own header: quote it")
                elseif(NOT top IN_LIST allowed_${folder})
                    list(APPEND faults "${file}: ${folder}/ may not include ${top}/ (\"${name}\")")
                endif()
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    foreach(fault IN LISTS faults)
        message(NOTICE "${fault}")
    endforeach()
    list(LENGTH faults count)
    message(FATAL_ERROR "${count} includes against the direction of the libraries or spelled other than quoted from "
                        "the repository root")
endif()
list(LENGTH seen_files count)
message(STATUS "Include directions hold in ${count} files")
