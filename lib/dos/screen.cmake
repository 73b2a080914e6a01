# vl_dosscreen: the PC text screen and keyboard over ncurses, for the
# full-screen installer. Kept apart from vl_dos so the command-line tools
# never link ncurses. Included by the installer's CMakeLists.txt.
if(NOT TARGET vl_dosscreen)
  find_package(PkgConfig QUIET)
  set(CURSES_NEED_WIDE TRUE)
  find_package(Curses REQUIRED)
  add_library(vl_dosscreen STATIC
    ${CMAKE_CURRENT_LIST_DIR}/dosvideo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/doskeys.cpp)
  target_include_directories(vl_dosscreen PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../..)
  target_include_directories(vl_dosscreen PRIVATE ${CURSES_INCLUDE_DIRS})
  target_link_libraries(vl_dosscreen PUBLIC vl_dos PRIVATE ${CURSES_LIBRARIES})
endif()
