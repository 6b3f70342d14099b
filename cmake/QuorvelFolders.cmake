# Adds each listed folder that already holds a CMakeLists.txt, so a tree can grow
# one subsystem at a time without editing its parent.
function(quorvel_add_subdirectories)
  foreach(folder IN LISTS ARGN)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt")
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()

# Adds every direct subfolder that holds a CMakeLists.txt, in the given order first.
function(quorvel_add_all_subdirectories)
  file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  set(ordered ${ARGN})
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND NOT child IN_LIST ordered)
      list(APPEND ordered ${child})
    endif()
  endforeach()
  foreach(folder IN LISTS ordered)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt")
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()

# One GoogleTest executable per test folder: test_<name>, with the room it tests as its label
# (LABEL) and gtest_main unless the folder brings its own main (OWN_MAIN); DISCOVERY passes
# options to gtest_discover_tests.
function(quorvel_add_test_folder name)
  cmake_parse_arguments(ARG "OWN_MAIN" "LABEL;TIMEOUT" "LIBRARIES;PROPERTIES;DISCOVERY" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  set(target test_${name})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  set(timeout "")
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  gtest_discover_tests(${target} ${ARG_DISCOVERY}
    PROPERTIES LABELS ${ARG_LABEL} ${timeout} ${ARG_PROPERTIES}
    DISCOVERY_TIMEOUT 120
  )
endfunction()
