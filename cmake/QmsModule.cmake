# Qt's code generators run again only when an input they already know of changes, so with
# Ninja they miss a file that the folder glob has just picked up. When the list of a target's
# sources changes, removing the generators' stamp makes them run on the next build.
function(qms_autogen_on_new_files name sources)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt)
  set(previous "")
  if(EXISTS ${list_file})
    file(READ ${list_file} previous)
  endif()
  if(NOT previous STREQUAL "${sources}")
    file(WRITE ${list_file} "${sources}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
  endif()
endfunction()

# A module is its folder's files plus those of the subfolders named in SUBDIRS (one room each).
function(qms_add_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;SUBDIRS" ${ARGN})
  set(sources "")
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(subdir ${ARG_SUBDIRS})
    list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${subdir})
  endforeach()
  foreach(dir ${dirs})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.ui ${dir}/*.qrc)
    list(APPEND sources ${dir_sources})
  endforeach()
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(NOT compiled)
    # A folder whose units are still to come: nothing to compile yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  qms_autogen_on_new_files(${name} "${sources}")
endfunction()

# One GoogleTest executable per test folder (test_<folder>), built from every .cpp in it and in the
# subfolders named in SUBDIRS plus the shared test main, which creates the QApplication (offscreen)
# that widget and event-loop tests need.
function(qms_add_test_folder folder)
  cmake_parse_arguments(ARG "" "" "DEPS;SUBDIRS" ${ARGN})
  set(name test_${folder})
  set(sources "")
  foreach(dir ${folder} ${ARG_SUBDIRS})
    if(NOT dir STREQUAL folder)
      set(dir ${folder}/${dir})
    endif()
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${dir_sources})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  qms_autogen_on_new_files(${name} "${sources}")
  target_link_libraries(${name} PRIVATE qms_test_main ${ARG_DEPS} GTest::gmock Qt6::Test)
  target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/common/QtPrinters.h)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    # One variable only: this CMake splits a list here into separate properties. The sanitizers'
    # options are built into the test programs (tests/common/TestProgram.cpp).
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               TIMEOUT 300)
endfunction()
