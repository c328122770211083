# Checks that every source file includes only what its folder may use, so the
# folders stay layered without a circle, and that the Qt-free folders stay free
# of Qt. Run as: cmake -DROOT=<source tree> -P CheckLayering.cmake
#
# Each row: a folder, then after "|" the folders its files may include from,
# separated by commas (its own folder is always allowed). Files are matched to
# the longest folder that holds them; an include is matched to the longest
# folder that its path starts with. An include without a folder must name a
# file beside the including file.
cmake_minimum_required(VERSION 3.25)

set(layers
  "platform|"
  "tamblik32|"
  "testing|"
  "editor/text|platform"
  "editor/tools|editor/text,platform"
  "editor/session|"
  "editor/ui|editor/text,platform"
  "editor/authoring|editor/ui,editor/text,platform"
  "editor/windows|editor/authoring,editor/tools,editor/ui,editor/text,editor/session,platform"
  "editor/tests|editor/windows,editor/authoring,editor/tools,editor/ui,editor/text,editor/session,platform"
  "editor/bench|editor/windows,editor/authoring,editor/tools,editor/ui,editor/text,editor/session,platform"
  "register/core|platform,tamblik32"
  "register/transport|register/core,platform"
  "register/frontend|register/transport,register/core,platform,tamblik32"
  "register/decipher|register/core,platform,tamblik32"
  "register/tests|register/frontend,register/transport,register/core,register/decipher,platform,tamblik32"
  "register/bench|register/tests,register/frontend,register/transport,register/core,platform,tamblik32"
)
# Folders whose code must build without Qt.
set(qt_free platform tamblik32 register/core register/transport register/decipher)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT (the source tree) is not set")
endif()

set(folders "")
foreach(row IN LISTS layers)
  string(REPLACE "|" ";" parts "${row}")
  string(REPLACE "," ";" parts "${parts}")
  list(GET parts 0 folder)
  list(APPEND folders "${folder}")
  list(LENGTH parts n)
  set(allowed_${folder} "${folder}")
  if(n GREATER 1)
    list(SUBLIST parts 1 -1 uses)
    list(APPEND allowed_${folder} ${uses})
  endif()
endforeach()

# The longest folder of the table that path lies in, or "" when none.
function(folder_of path out)
  set(best "")
  foreach(folder IN LISTS folders)
    string(LENGTH "${folder}" len)
    string(LENGTH "${best}" best_len)
    if((path STREQUAL folder OR path MATCHES "^${folder}/") AND len GREATER best_len)
      set(best "${folder}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Where an include path points: the public headers of the cipher library are
# included as "tamblik32/...".
function(included_folder target out)
  if(target MATCHES "^tamblik32/")
    set(${out} "tamblik32" PARENT_SCOPE)
    return()
  endif()
  folder_of("${target}" folder)
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

set(faults "")
foreach(top platform tamblik32 testing editor register)
  file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${top}/*.h" "${ROOT}/${top}/*.cpp")
  foreach(file IN LISTS files)
    folder_of("${file}" folder)
    if(folder STREQUAL "")
      list(APPEND faults "${file}: lies in no folder of the layering table")
      continue()
    endif()
    get_filename_component(dir "${file}" DIRECTORY)
    file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(target "${CMAKE_MATCH_1}")
        if(NOT target MATCHES "/")
          if(NOT EXISTS "${ROOT}/${dir}/${target}")
            list(APPEND faults "${file}: \"${target}\" is not beside it, so name it by its path from the top of the tree")
          endif()
          continue()
        endif()
        included_folder("${target}" to)
        if(to STREQUAL "")
          list(APPEND faults "${file}: \"${target}\" is in no known folder")
        elseif(NOT to IN_LIST allowed_${folder})
          list(APPEND faults "${file}: ${folder} may not use ${to} (\"${target}\")")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<((Q[A-Za-z]*|qt[a-z]*/)[^>]*)>")
        set(header "${CMAKE_MATCH_1}")
        foreach(free IN LISTS qt_free)
          if(folder STREQUAL free OR folder MATCHES "^${free}/")
            list(APPEND faults "${file}: ${folder} is Qt-free but includes <${header}>")
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Layering faults:\n  ${text}")
endif()
message(STATUS "Every include follows the layering")
