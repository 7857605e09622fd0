# The tree rules fire on small trees that break them and stay quiet on one that keeps them.
cmake_minimum_required(VERSION 3.16)
include("${QMK_CHECKS}")

function(write_tree root)
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/core/model.h" "#include \"builds/build.h\"\n")
  file(WRITE "${root}/images/reader.cpp" "#include \"images/reader.h\"\n#include \"core/model.h\"\n")
  file(WRITE "${root}/display/view.cpp" "#include \"images/reader.h\"\n#include \"ui_View.h\"\n")
  file(WRITE "${root}/analysis/panel.cpp" "#include \"display/view.h\"\n#include \"ui_Panel.h\"\n")
  file(WRITE "${root}/forms/Panel.ui" "<ui/>\n")
  file(WRITE "${root}/forms/View.ui" "<ui/>\n")
endfunction()

function(expect root perbuild expected)
  qmk_check_tree("${root}" "${perbuild}" problems)
  if(NOT "${problems}" STREQUAL "${expected}")
    message(FATAL_ERROR "In ${root}\n expected: ${expected}\n found:    ${problems}")
  endif()
endfunction()

set(good "${WORK_DIR}/good")
write_tree("${good}")
expect("${good}" "" "")

# A build overrides the form of a per-build panel: allowed. Of a shared view: not.
set(forms "${WORK_DIR}/forms")
write_tree("${forms}")
file(WRITE "${forms}/builds/b20231005/Panel.ui" "<ui/>\n")
expect("${forms}" "analysis/panel.cpp" "")
expect("${forms}" "" "analysis/panel.cpp is shared but includes ui_Panel.h, whose form a builds/bNNNN/ folder overrides")
file(WRITE "${forms}/builds/b20231017/View.ui" "<ui/>\n")
expect("${forms}" "analysis/panel.cpp"
       "display/view.cpp is shared but includes ui_View.h, whose form a builds/bNNNN/ folder overrides")

# Upward and sideways includes.
set(layers "${WORK_DIR}/layers")
write_tree("${layers}")
file(APPEND "${layers}/core/model.h" "#include \"display/view.h\"\n")
file(APPEND "${layers}/images/reader.cpp" "#include \"batch/cmdline.h\"\n")
file(APPEND "${layers}/analysis/panel.cpp" "#include \"mainwindow/body.h\"\n")
expect("${layers}" ""
       "core/model.h includes display/view.h, a layer that is not below core/;\
images/reader.cpp includes batch/cmdline.h, a layer that is not below images/;\
analysis/panel.cpp includes mainwindow/body.h, a layer that is not below analysis/")

# Tests are named after a build's month and day; two builds that share them take their whole dates.
get_filename_component(cmake_dir "${QMK_CHECKS}" DIRECTORY)
set(dates "${WORK_DIR}/dates")
file(REMOVE_RECURSE "${dates}")
file(COPY "${cmake_dir}/../builds/buildlist.h.in" DESTINATION "${dates}/builds")
file(WRITE "${dates}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.16)
project(dates NONE)
set(QMK_BUILDS P 99991231 P-1017 20231017 P-1005 20231005 P-221005 20221005)
include(\"${cmake_dir}/QmkBuild.cmake\")
set(suffixes)
foreach(date IN LISTS QMK_ALL_BUILD_DATES)
  qmk_build_suffix(\${date} suffix)
  list(APPEND suffixes \"\${date}:\${suffix}\")
endforeach()
file(WRITE \"\${CMAKE_BINARY_DIR}/suffixes.txt\" \"\${suffixes}\")
")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${dates}" -B "${dates}/build" RESULT_VARIABLE configured
                OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "The builds with shared month and day do not configure:\n${errors}")
endif()
file(READ "${dates}/build/suffixes.txt" suffixes)
set(expected "99991231:;20231017:_1017;20231005:_20231005;20221005:_20221005")
if(NOT suffixes STREQUAL expected)
  message(FATAL_ERROR "Build suffixes\n expected: ${expected}\n found:    ${suffixes}")
endif()
