# qmk_add_build(<program> <date>) makes one build: a small static library of the classes that differ
# between builds (compiled with QMK_BUILD_DATE=<date>) and the program linked from it and qmk.
# Sources of the per-build library: mainwindow/perbuild/*.cpp and builds/b<date>/*.cpp.
# Forms are looked up in the build's own folder, then in the later builds' folders, then in forms/.
set(QMK_BUILD_DATES 20231005 20231010 20231017)

function(qmk_add_build program date)
  set(main "${CMAKE_SOURCE_DIR}/mainwindow/main.cpp")
  if(NOT EXISTS "${main}")
    return() # the programs come with the main window
  endif()
  file(GLOB perbuild CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/mainwindow/perbuild/*.cpp"
       "${CMAKE_SOURCE_DIR}/mainwindow/perbuild/*.h")
  set(search)
  foreach(d IN LISTS QMK_BUILD_DATES)
    if(d GREATER_EQUAL date)
      list(APPEND search "${CMAKE_SOURCE_DIR}/builds/b${d}")
      file(GLOB own CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/builds/b${d}/*.cpp"
           "${CMAKE_SOURCE_DIR}/builds/b${d}/*.h")
      if(d EQUAL date)
        list(APPEND perbuild ${own})
      endif()
    endif()
  endforeach()
  list(APPEND search "${CMAKE_SOURCE_DIR}/forms")
  set(lib "qmk_${date}")
  add_library(${lib} STATIC ${perbuild})
  target_compile_definitions(${lib} PUBLIC QMK_BUILD_DATE=${date})
  target_link_libraries(${lib} PUBLIC qmk)
  set_target_properties(${lib} PROPERTIES AUTOUIC_SEARCH_PATHS "${search}")
  add_executable(${program} "${main}")
  target_link_libraries(${program} PRIVATE ${lib})
  set_target_properties(${program} PROPERTIES AUTOUIC_SEARCH_PATHS "${search}")
endfunction()
