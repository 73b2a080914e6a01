# vl_add_tool(name sources...): one of the archive tools, linked with the
# store, the framework and the platform layer, installed to bin. Most of a
# short run's time would go to loading the C++ runtime, so it is linked in
# statically (not under the sanitizers, whose runtimes want the shared one).
function(vl_add_tool name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE vl_store vl_frame vl_dos)
  install(TARGETS ${name} RUNTIME DESTINATION bin)
  if(NOT VL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
