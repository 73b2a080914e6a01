# vl_add_tool(name sources... [LIBS libraries...] [FULLY_STATIC | SHARED_RUNTIME]): one of the
# archive tools, linked with the libraries, the store, the framework and the
# platform layer, installed to bin. Most of a short run's time would go to
# loading the C++ runtime, so it is linked in statically (not under the
# sanitizers, whose runtimes want the shared one). FULLY_STATIC links the C
# library in too, which spares the dynamic loader's work on every run; the
# tools that the fault tests run with a preloaded library stay without it.
# SHARED_RUNTIME keeps the shared C++ runtime, for a tool that links shared
# C++ libraries of the host: they bring that runtime in, and one process
# must not hold two.
function(vl_add_tool name)
  cmake_parse_arguments(ARG "FULLY_STATIC;SHARED_RUNTIME" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vl_store vl_frame vl_dos)
  install(TARGETS ${name} RUNTIME DESTINATION bin)
  if(NOT VL_SANITIZE AND NOT ARG_SHARED_RUNTIME AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    if(ARG_FULLY_STATIC)
      target_link_options(${name} PRIVATE -static)
    else()
      target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
  endif()
endfunction()

# vl_add_tool_library(name sources... [LIBS libraries...]): the library a
# tool's program and tests share, over the libraries, the store, the
# framework and the platform layer; included by the root-relative path.
function(vl_add_tool_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} vl_store vl_frame vl_dos)
endfunction()

# vl_add_tool_test(name SOURCES files... [LIBS libraries...] [PROGRAMS programs...]):
# a test program of the tools, linked with the libraries, the fixture
# builder, the test support and the layers below, told where each program
# is built (VLCAT_PATH for vlcat, and so on) and built after them; its
# tests are registered with CTest.
function(vl_add_tool_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROGRAMS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vl_fixture vl_testsupport vl_store vl_frame
                        vl_dos GTest::gtest_main)
  foreach(program IN LISTS ARG_PROGRAMS)
    string(TOUPPER ${program} upper)
    target_compile_definitions(${name} PRIVATE ${upper}_PATH="$<TARGET_FILE:${program}>")
  endforeach()
  if(ARG_PROGRAMS)
    add_dependencies(${name} ${ARG_PROGRAMS})
  endif()
  # The shims a test preloads: to act between a program's opens, to make
  # large allocations fail.
  target_compile_definitions(${name} PRIVATE
    VLTEST_OPENSHIM_PATH="$<TARGET_FILE:vltest_openshim>"
    VLTEST_ALLOCSHIM_PATH="$<TARGET_FILE:vltest_allocshim>")
  add_dependencies(${name} vltest_openshim vltest_allocshim)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
