# Every C++ source of the tree laid out as .clang-format says; run as ctest tree_format.
# -DCLANG_FORMAT=<program> -DROOT=<top of the tree>
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format not found: tools/install-deps.sh installs it")
endif()
set(files)
foreach(folder IN ITEMS builds core images display analysis batch mainwindow tests bench tools fuzz)
  file(GLOB_RECURSE found "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.h")
  list(APPEND files ${found})
endforeach()
list(SORT files)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
                WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE result ERROR_VARIABLE report)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Files differ from .clang-format (clang-format -i FILE lays them out):\n${report}")
endif()
list(LENGTH files count)
message(STATUS "${count} files as .clang-format lays them out")
