# qmk_add_build(<program> <date>) makes one build: a small static library qmk_<date> of the classes that differ
# between builds (QMK_PERBUILD_SOURCES and builds/b<date>/*.cpp, compiled with QMK_BUILD_DATE=<date> and the
# build's own forms), and, once mainwindow/main.cpp exists, the program linked from it and qmk.
# Forms are looked up in the build's own folder, then in the later builds' folders, then in forms/.

# From QMK_BUILDS (CMakeLists.txt): QMK_PROGRAMS and QMK_ALL_BUILD_DATES, current first, in the list's order;
# QMK_EARLIER_PROGRAMS and QMK_BUILD_DATES, the earlier builds' programs and (oldest first) dates.
set(QMK_PROGRAMS)
set(QMK_ALL_BUILD_DATES)
set(QMK_EARLIER_PROGRAMS)
set(QMK_BUILD_DATES)
set(qmk_buildlist_items)
list(LENGTH QMK_BUILDS qmk_n)
math(EXPR qmk_last "${qmk_n} - 1")
foreach(i RANGE 0 ${qmk_last} 2)
  math(EXPR j "${i} + 1")
  list(GET QMK_BUILDS ${i} qmk_program)
  list(GET QMK_BUILDS ${j} qmk_date)
  if(NOT qmk_date MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$")
    message(FATAL_ERROR "QMK_BUILDS: ${qmk_program} has no date yyyymmdd")
  endif()
  list(APPEND QMK_PROGRAMS ${qmk_program})
  list(APPEND QMK_ALL_BUILD_DATES ${qmk_date})
  if(i EQUAL 0)
    if(NOT qmk_date EQUAL 99991231)
      message(FATAL_ERROR "QMK_BUILDS: the current build (99991231) comes first")
    endif()
    set(QMK_CURRENT_PROGRAM "${qmk_program}")
  else()
    list(APPEND QMK_EARLIER_PROGRAMS ${qmk_program})
    list(APPEND QMK_BUILD_DATES ${qmk_date})
    string(APPEND qmk_buildlist_items " \\\n    X(${qmk_date}, \"${qmk_program}\")")
  endif()
endforeach()
list(SORT QMK_BUILD_DATES COMPARE NATURAL)
set(QMK_EARLIER_BUILD_ITEMS "${qmk_buildlist_items}")
set(QMK_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_SOURCE_DIR}/builds/buildlist.h.in" "${QMK_GENERATED_DIR}/builds/buildlist.h" @ONLY)

# qmk_form_search_paths(<date> <out>): the folders a build takes its forms from, first match wins.
function(qmk_form_search_paths date out)
  set(search)
  foreach(d IN LISTS QMK_BUILD_DATES)
    if(d GREATER_EQUAL date)
      list(APPEND search "${CMAKE_SOURCE_DIR}/builds/b${d}")
    endif()
  endforeach()
  list(APPEND search "${CMAKE_SOURCE_DIR}/forms")
  set(${out} "${search}" PARENT_SCOPE)
endfunction()

# qmk_build_suffix(<date> <out>): "" for the current build, "_1017" and so on for the earlier ones: the
# month and day, or the whole date where another earlier build has the same month and day.
function(qmk_build_suffix date out)
  if(date EQUAL 99991231)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${date}" 4 4 mmdd)
  foreach(other IN LISTS QMK_BUILD_DATES)
    string(SUBSTRING "${other}" 4 4 other_mmdd)
    if(NOT other EQUAL date AND other_mmdd STREQUAL mmdd)
      set(${out} "_${date}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "_${mmdd}" PARENT_SCOPE)
endfunction()

function(qmk_add_build program date)
  qmk_form_search_paths(${date} search)
  set(sources ${QMK_PERBUILD_SOURCES})
  file(GLOB own CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/builds/b${date}/*.cpp"
       "${CMAKE_SOURCE_DIR}/builds/b${date}/*.h")
  list(APPEND sources ${own})
  set(lib "qmk_${date}")
  add_library(${lib} STATIC ${sources})
  target_compile_definitions(${lib} PUBLIC QMK_BUILD_DATE=${date})
  target_link_libraries(${lib} PUBLIC qmk)
  set_target_properties(${lib} PROPERTIES AUTOUIC_SEARCH_PATHS "${search}")

  set(main "${CMAKE_SOURCE_DIR}/mainwindow/main.cpp")
  if(NOT EXISTS "${main}")
    return() # the programs come with the main window
  endif()
  add_executable(${program} "${main}")
  target_link_libraries(${program} PRIVATE ${lib})
  set_target_properties(${program} PROPERTIES AUTOUIC_SEARCH_PATHS "${search}")
endfunction()

# AUTOUIC keeps a form header made from the form it found first: a form added to or removed from a builds/bNNNN
# folder would leave the earlier builds compiled with the form they had before. A changed list of those forms
# (the glob reconfigures when a file comes or goes) drops the earlier builds' generated code, which is then
# made again from the forms the look-up finds now.
file(GLOB qmk_build_forms CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/builds/b*/*.ui")
string(SHA1 qmk_build_forms_hash "${qmk_build_forms}")
if(NOT qmk_build_forms_hash STREQUAL QMK_BUILD_FORMS_HASH)
  # The earlier builds' libraries, programs and tests (named with the build's suffix).
  set(qmk_stale_globs)
  foreach(qmk_date IN LISTS QMK_BUILD_DATES)
    qmk_build_suffix(${qmk_date} qmk_suffix)
    list(APPEND qmk_stale_globs "${CMAKE_BINARY_DIR}/qmk_${qmk_date}_autogen"
         "${CMAKE_BINARY_DIR}/tests/tst_*${qmk_suffix}_autogen")
  endforeach()
  foreach(qmk_program IN LISTS QMK_EARLIER_PROGRAMS)
    list(APPEND qmk_stale_globs "${CMAKE_BINARY_DIR}/${qmk_program}_autogen")
  endforeach()
  file(GLOB qmk_stale_autogen LIST_DIRECTORIES true ${qmk_stale_globs})
  if(qmk_stale_autogen)
    file(REMOVE_RECURSE ${qmk_stale_autogen})
  endif()
  set(QMK_BUILD_FORMS_HASH "${qmk_build_forms_hash}" CACHE INTERNAL "")
endif()
