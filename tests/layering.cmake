# The arrows between the program's folders, checked on the sources:
#
#   cmake -DSOURCE_DIR=<repository>/src -P layering.cmake
#
# Every `#include "<folder>/..."` in a file under src/<folder>/ must follow an
# arrow of the table below; an include inside the file's own folder always
# may. The update manifest (app/update_manifest.*) is a node of its own: the
# update window reads it while the start routine in app/ opens that window.
# System headers of Linux and X11 (<sys/...>, <unistd.h>, <xcb/...>, ...) may
# only be included under src/platform/linux/. What the files of net/ share
# (net/internal/) is included only from net/. The test fails listing every
# include that breaks a rule, with its file.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "layering.cmake: pass -DSOURCE_DIR=<repository>/src")
endif()

# Allowed arrows, node -> the nodes it may include.
set(allowed_platform "")
set(allowed_util platform)
set(allowed_net platform)
set(allowed_script "")
set(allowed_pos util net script platform)
set(allowed_framework platform)
set(allowed_browser pos script net util framework platform)
set(allowed_windows browser pos script net util framework platform)
set(allowed_manifest "")
set(allowed_update manifest windows browser pos script net util framework platform)
set(allowed_app manifest update windows browser pos script net util framework platform)
set(nodes platform util net script pos framework browser windows manifest update app)

# The node a path below src/ belongs to; empty when it is no program folder
# (resources/, or a quoted include of a library header).
function(node_of path out)
    if(path MATCHES "^app/update_manifest\\.")
        set(${out} manifest PARENT_SCOPE)
    elseif(path MATCHES "^app/update/")
        set(${out} update PARENT_SCOPE)
    elseif(path MATCHES "^([a-z_]+)/")
        set(folder ${CMAKE_MATCH_1})
        if(folder IN_LIST nodes)
            set(${out} ${folder} PARENT_SCOPE)
        else()
            set(${out} "" PARENT_SCOPE)
        endif()
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

set(system_header_pattern
    "^#[ \t]*include[ \t]*<(sys/|linux/|xcb/|X11/|unistd\\.h|fcntl\\.h|dlfcn\\.h|signal\\.h|pwd\\.h|dirent\\.h|spawn\\.h|poll\\.h)")

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(broken "")
set(checked 0)
foreach(source IN LISTS sources)
    node_of("${source}" from)
    if(from STREQUAL "")
        continue()
    endif()
    file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^#[ \t]*include")
    foreach(line IN LISTS lines)
        if(line MATCHES "${system_header_pattern}" AND NOT source MATCHES "^platform/linux/")
            list(APPEND broken "${source}: ${line} (system header outside platform/linux/)")
        endif()
        if(NOT line MATCHES "^#[ \t]*include[ \t]*\"([^\"]+)\"")
            continue()
        endif()
        set(target_path "${CMAKE_MATCH_1}")
        if(target_path MATCHES "^net/internal/" AND NOT source MATCHES "^net/")
            list(APPEND broken "${source}: ${line} (net/internal/ is for the files of net/ only)")
        endif()
        node_of("${target_path}" to)
        if(to STREQUAL "" OR to STREQUAL from)
            continue()
        endif()
        math(EXPR checked "${checked} + 1")
        if(NOT to IN_LIST allowed_${from})
            list(APPEND broken "${source}: ${line} (${from} -> ${to} is no allowed arrow)")
        endif()
    endforeach()
endforeach()

if(checked EQUAL 0)
    message(FATAL_ERROR "layering: no include between folders found under ${SOURCE_DIR}")
endif()
if(broken)
    list(JOIN broken "\n  " report)
    message(FATAL_ERROR "layering: includes against the arrows:\n  ${report}")
endif()
message(STATUS "layering: ${checked} includes between folders follow the arrows")
