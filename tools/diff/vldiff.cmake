# The vldiff program: the difference tool over the engine and the line buffer,
# in vldiff.cpp and the modules beside it. The comparison of two address
# lists and its hunks (versiondiff, with the modules it needs) is a library
# that the diff page of vlweb shares. Its test runs the program, tests the
# line buffer on its own and the shared comparison against the program.
vl_add_tool_library(vl_versiondiff versiondiff.cpp findmatch.cpp linelist.cpp workarea.cpp
                    LIBS vl_diffngin)
vl_add_tool(vldiff vldiff.cpp lbuf.cpp storedlines.cpp workcopy.cpp LIBS vl_versiondiff
            FULLY_STATIC)

if(TARGET vl_fixture)
  add_executable(vldiff_test tests/vldiff_test.cpp tests/lbuf_test.cpp tests/versiondiff_test.cpp
                 lbuf.cpp)
  target_link_libraries(vldiff_test PRIVATE vl_versiondiff vl_fixture vl_testsupport vl_store
                        vl_frame vl_dos vl_diffngin GTest::gtest_main)
  target_compile_definitions(vldiff_test PRIVATE VLDIFF_PATH="$<TARGET_FILE:vldiff>")
  add_dependencies(vldiff_test vldiff)
  gtest_discover_tests(vldiff_test TEST_PREFIX "Vldiff." DISCOVERY_TIMEOUT 60)
endif()
