# Two rules of the tree, checked at configure time (CMakeLists.txt) and again by ctest, since an edited include
# does not rerun the configure step:
# - layers point one way: a source includes headers of its own folder and of the layers below it only
#   (builds <- core <- images, batch <- display <- analysis <- mainwindow);
# - a shared source (one compiled into qmk) never includes the header of a form that some builds/bNNNN/ folder
#   overrides: the shared class would keep the other layout while a build's library uses its own.
# As a script: cmake -DQMK_CHECK_ROOT=<tree> -DQMK_PERBUILD=<a.cpp|b.h|...> -P QmkChecks.cmake fails on a
# broken rule.

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.16)
endif()

set(QMK_LAYER_RANKS builds=0 core=1 images=2 batch=2 display=3 analysis=4 mainwindow=5)
# Includes that break the layer order and are known: "<source>><header>", both relative to the tree.
set(QMK_LAYER_EXCEPTIONS "")

function(qmk_layer_rank layer out)
  set(rank -1)
  foreach(entry IN LISTS QMK_LAYER_RANKS)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    if(name STREQUAL layer)
      set(rank ${value})
    endif()
  endforeach()
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# The quoted includes of a file.
function(qmk_quoted_includes file out)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  set(found)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
    list(APPEND found "${inc}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# qmk_check_tree(<root> <per-build sources> <out>): one line per broken rule in the layer folders of <root>;
# the per-build sources may be given absolute or relative to <root>.
function(qmk_check_tree root perbuild out)
  set(perbuild_rel)
  foreach(p IN LISTS perbuild)
    if(IS_ABSOLUTE "${p}")
      file(RELATIVE_PATH p "${root}" "${p}")
    endif()
    list(APPEND perbuild_rel "${p}")
  endforeach()
  file(GLOB overrides "${root}/builds/b*/*.ui")
  set(overridden)
  foreach(o IN LISTS overrides)
    get_filename_component(form "${o}" NAME_WE)
    list(APPEND overridden "${form}")
  endforeach()

  set(problems)
  foreach(entry IN LISTS QMK_LAYER_RANKS)
    string(REGEX REPLACE "=.*" "" layer "${entry}")
    if(layer STREQUAL "builds")
      continue() # the build value and the earlier builds' own code
    endif()
    qmk_layer_rank(${layer} rank)
    file(GLOB sources "${root}/${layer}/*.cpp" "${root}/${layer}/*.h")
    foreach(src IN LISTS sources)
      file(RELATIVE_PATH rel "${root}" "${src}")
      qmk_quoted_includes("${src}" includes)
      foreach(inc IN LISTS includes)
        if(inc MATCHES "^([a-z]+)/")
          qmk_layer_rank(${CMAKE_MATCH_1} target)
          if(target GREATER_EQUAL 0 AND NOT CMAKE_MATCH_1 STREQUAL layer AND target GREATER_EQUAL rank
             AND NOT "${rel}>${inc}" IN_LIST QMK_LAYER_EXCEPTIONS)
            list(APPEND problems "${rel} includes ${inc}, a layer that is not below ${layer}/")
          endif()
        elseif(inc MATCHES "^ui_(.+)\\.h$")
          set(form "${CMAKE_MATCH_1}")
          if(form IN_LIST overridden AND NOT rel IN_LIST perbuild_rel AND NOT rel MATCHES "/main\\.cpp$")
            list(APPEND problems
                 "${rel} is shared but includes ${inc}, whose form a builds/bNNNN/ folder overrides")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  string(REPLACE "|" ";" perbuild "${QMK_PERBUILD}")
  qmk_check_tree("${QMK_CHECK_ROOT}" "${perbuild}" problems)
  if(problems)
    list(JOIN problems "\n  " problems)
    message(FATAL_ERROR "Layer or form rule broken:\n  ${problems}")
  endif()
endif()
