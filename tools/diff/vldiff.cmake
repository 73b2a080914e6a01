# The vldiff program: the difference tool over the engine and the line buffer,
# in vldiff.cpp and the modules beside it. Its test runs the program and tests
# the line buffer on its own, so it needs none of those modules.
vl_add_tool(vldiff vldiff.cpp findmatch.cpp lbuf.cpp linelist.cpp storedlines.cpp workarea.cpp
            workcopy.cpp FULLY_STATIC)
target_link_libraries(vldiff PRIVATE vl_diffngin)

if(TARGET vl_fixture)
  add_executable(vldiff_test tests/vldiff_test.cpp tests/lbuf_test.cpp lbuf.cpp)
  target_link_libraries(vldiff_test PRIVATE vl_fixture vl_testsupport vl_store vl_frame vl_dos
                        vl_diffngin GTest::gtest_main)
  target_compile_definitions(vldiff_test PRIVATE VLDIFF_PATH="$<TARGET_FILE:vldiff>")
  add_dependencies(vldiff_test vldiff)
  gtest_discover_tests(vldiff_test TEST_PREFIX "Vldiff." DISCOVERY_TIMEOUT 60)
endif()
