# The Python module talvoren and its command talvoren-board: where Debian's
# python3 finds a package's modules, and under any other prefix the same folders,
# which the command adds to its own path. Both find the library they came with
# by a path relative to themselves, so an install can move.
set(TALVOREN_PYTHON_DIR lib/python3/dist-packages CACHE STRING
    "Folder under the prefix for the Python module talvoren")
file(RELATIVE_PATH TALVOREN_PYTHON_TO_LIBRARY /prefix/${TALVOREN_PYTHON_DIR}/talvoren
     /prefix/${TALVOREN_PRIVATE_LIBDIR}/libqorutil.so.1)
file(RELATIVE_PATH TALVOREN_BOARD_TO_PYTHON /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${TALVOREN_PYTHON_DIR})
configure_file(python/_installed.py.in python/_installed.py @ONLY)
configure_file(python/talvoren-board.in python/talvoren-board @ONLY)

file(GLOB talvoren_python_sources ${PROJECT_SOURCE_DIR}/python/talvoren/*.py)
install(FILES ${talvoren_python_sources} ${CMAKE_CURRENT_BINARY_DIR}/python/_installed.py
        DESTINATION ${TALVOREN_PYTHON_DIR}/talvoren)
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/python/talvoren-board DESTINATION ${CMAKE_INSTALL_BINDIR})

add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/talvoren-board.1.gz
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/talvoren-board.1 > ${CMAKE_CURRENT_BINARY_DIR}/talvoren-board.1.gz
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/talvoren-board.1 VERBATIM)
add_custom_target(talvoren_board_man ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/talvoren-board.1.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/talvoren-board.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/examples/test_verilog_board.py DESTINATION ${docdir}/examples)

# The command runs on Debian's python3.
set(TALVOREN_PACKAGE_DEPENDS_PYTHON python3)
