# Fails when a file includes a module that its own module does not link.
#   cmake -DSOURCE_DIR=<tree> -DLAYERS=<build>/layers.txt -P tools/check_layers.cmake
# layers.txt, written at configure time from the targets' links, has one line per folder:
# "platform/vcam=platform/vcam,platform/shake,platform/core". A file in that folder may include
# "platform/<m>/..." or "Scripts/..." only from the folders listed for it.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR OR NOT LAYERS)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=dir -DLAYERS=file -P check_layers.cmake")
endif()

get_filename_component(SOURCE_DIR ${SOURCE_DIR} ABSOLUTE)
file(STRINGS ${LAYERS} layer_lines)
set(folders "")
foreach(line ${layer_lines})
    string(FIND "${line}" "=" eq)
    string(SUBSTRING "${line}" 0 ${eq} folder)
    math(EXPR rest "${eq} + 1")
    string(SUBSTRING "${line}" ${rest} -1 allowed)
    string(REPLACE "," ";" allowed "${allowed}")
    list(APPEND folders ${folder})
    set(allowed_${folder} ${allowed})
endforeach()

set(faults 0)
set(files_checked 0)
foreach(folder ${folders})
    file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    foreach(src ${sources})
        math(EXPR files_checked "${files_checked} + 1")
        file(STRINGS ${src} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(inc ${includes})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" path "${inc}")
            if(path MATCHES "^(platform/[^/]+)/")
                set(target ${CMAKE_MATCH_1})
            elseif(path MATCHES "^Scripts/")
                set(target Scripts)
            else()
                continue() # the standard library, third party, or a file beside this one
            endif()
            if(NOT target IN_LIST allowed_${folder})
                file(RELATIVE_PATH rel ${SOURCE_DIR} ${src})
                string(REPLACE ";" ", " shown "${allowed_${folder}}")
                message(SEND_ERROR "${rel} includes \"${path}\", but ${folder} may include only "
                                   "${shown}")
                math(EXPR faults "${faults} + 1")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults GREATER 0)
    message(FATAL_ERROR "${faults} include(s) across the layers the wrong way")
endif()
message(STATUS "layering: ${files_checked} files include only the modules below them")
