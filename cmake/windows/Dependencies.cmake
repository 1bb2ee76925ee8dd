# Dependencies of the Windows cross build. Debian ships none of them built for
# mingw, so they come as sources: Dear ImGui and cpp-httplib from Debian's
# source packages (fetched once with `apt-get source` into
# .cache/debian-sources), nlohmann json and fmt header-only from the installed
# Debian headers, GoogleTest from /usr/src/googletest. Each is given the
# target name that the Linux build gets from pkg-config or find_package, so
# the rest of the project links the same names. There is no libcurl or
# libsodium for mingw: the protected values use the Windows data protection,
# and the tests use the test host's scripted HTTP.

# [SECTION] Debian source packages
# Fetched once into a cache folder outside the build trees, so that a new or
# reconfigured build tree (scripts/test-windows.sh's, the README's) needs no
# network. A fetch goes to a scratch folder first: a failed one leaves no
# half-filled cache behind.
set(MELVORY_DEBIAN_SOURCES "${PROJECT_SOURCE_DIR}/.cache/debian-sources" CACHE PATH
    "Where `apt-get source` unpacks imgui and cpp-httplib, kept across build trees")
file(GLOB _imgui_dirs LIST_DIRECTORIES true "${MELVORY_DEBIAN_SOURCES}/imgui-*/")
file(GLOB _httplib_dirs LIST_DIRECTORIES true "${MELVORY_DEBIAN_SOURCES}/cpp-httplib-*/")
if(NOT _imgui_dirs OR NOT _httplib_dirs)
  set(_fetching "${MELVORY_DEBIAN_SOURCES}.partial")
  file(REMOVE_RECURSE "${_fetching}")
  file(MAKE_DIRECTORY "${_fetching}")
  message(STATUS "Fetching Debian source packages imgui and cpp-httplib into ${MELVORY_DEBIAN_SOURCES}")
  execute_process(COMMAND apt-get source -q imgui cpp-httplib
    WORKING_DIRECTORY "${_fetching}"
    RESULT_VARIABLE _fetch OUTPUT_QUIET ERROR_VARIABLE _fetch_err)
  if(NOT _fetch EQUAL 0)
    file(REMOVE_RECURSE "${_fetching}")
    message(FATAL_ERROR "apt-get source imgui cpp-httplib failed (run scripts/setup-windows.sh for the deb-src entry):\n${_fetch_err}")
  endif()
  file(REMOVE_RECURSE "${MELVORY_DEBIAN_SOURCES}")
  file(RENAME "${_fetching}" "${MELVORY_DEBIAN_SOURCES}")
  file(GLOB _imgui_dirs LIST_DIRECTORIES true "${MELVORY_DEBIAN_SOURCES}/imgui-*/")
  file(GLOB _httplib_dirs LIST_DIRECTORIES true "${MELVORY_DEBIAN_SOURCES}/cpp-httplib-*/")
endif()
list(GET _imgui_dirs 0 MELVORY_IMGUI_SOURCE_DIR)
list(GET _httplib_dirs 0 MELVORY_HTTPLIB_SOURCE_DIR)
message(STATUS "Dear ImGui sources: ${MELVORY_IMGUI_SOURCE_DIR}")
message(STATUS "cpp-httplib sources: ${MELVORY_HTTPLIB_SOURCE_DIR}")

# [SECTION] Header-only libraries from the build machine's Debian headers.
# Only their own folders are exposed (through links in the build tree): the
# build machine's /usr/include must not shadow the mingw headers.
set(_debian_headers "${CMAKE_BINARY_DIR}/debian-headers")
file(MAKE_DIRECTORY "${_debian_headers}")
foreach(dir nlohmann fmt stb)
  if(NOT EXISTS "/usr/include/${dir}")
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/setup.sh")
  endif()
  if(NOT EXISTS "${_debian_headers}/${dir}")
    file(CREATE_LINK "/usr/include/${dir}" "${_debian_headers}/${dir}" SYMBOLIC)
  endif()
endforeach()

add_library(melvory_json INTERFACE)
target_include_directories(melvory_json SYSTEM INTERFACE "${_debian_headers}")
add_library(nlohmann_json::nlohmann_json ALIAS melvory_json)

add_library(melvory_fmt INTERFACE)
target_include_directories(melvory_fmt SYSTEM INTERFACE "${_debian_headers}")
target_compile_definitions(melvory_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS melvory_fmt)

# [SECTION] Dear ImGui, compiled from the source package with its own copies of
# the stb rectangle packer and font rasteriser.
add_library(melvory_imgui STATIC
  ${MELVORY_IMGUI_SOURCE_DIR}/imgui.cpp
  ${MELVORY_IMGUI_SOURCE_DIR}/imgui_draw.cpp
  ${MELVORY_IMGUI_SOURCE_DIR}/imgui_tables.cpp
  ${MELVORY_IMGUI_SOURCE_DIR}/imgui_widgets.cpp
  ${MELVORY_IMGUI_SOURCE_DIR}/imgui_demo.cpp
  ${MELVORY_IMGUI_SOURCE_DIR}/misc/cpp/imgui_stdlib.cpp)
target_include_directories(melvory_imgui SYSTEM PUBLIC
  ${MELVORY_IMGUI_SOURCE_DIR} ${MELVORY_IMGUI_SOURCE_DIR}/misc/cpp "${_debian_headers}/stb")
target_compile_options(melvory_imgui PRIVATE -w)
# The IME and clipboard defaults of imgui.cpp call imm32 and user32.
target_link_libraries(melvory_imgui PUBLIC imm32)
add_library(PkgConfig::IMGUI ALIAS melvory_imgui)
set(IMGUI_INCLUDE_DIRS ${MELVORY_IMGUI_SOURCE_DIR} ${MELVORY_IMGUI_SOURCE_DIR}/misc/cpp)

# [SECTION] cpp-httplib on Winsock, without TLS. The header-only httplib.h is
# split with the package's own split.py into declarations and one source file,
# as Debian's Linux library is: the implementation then compiles once instead
# of in every file that includes the client record.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_httplib_split "${CMAKE_BINARY_DIR}/httplib-split")
if(NOT EXISTS "${_httplib_split}/httplib.cc")
  execute_process(COMMAND ${Python3_EXECUTABLE} ${MELVORY_HTTPLIB_SOURCE_DIR}/split.py -o "${_httplib_split}"
    RESULT_VARIABLE _split OUTPUT_QUIET)
  if(NOT _split EQUAL 0)
    message(FATAL_ERROR "splitting httplib.h failed")
  endif()
endif()
add_library(melvory_httplib STATIC "${_httplib_split}/httplib.cc")
target_include_directories(melvory_httplib SYSTEM PUBLIC "${_httplib_split}")
target_compile_options(melvory_httplib PRIVATE -w)
target_link_libraries(melvory_httplib PUBLIC ws2_32)
add_library(PkgConfig::HTTPLIB ALIAS melvory_httplib)

find_package(Threads REQUIRED)

# [SECTION] GoogleTest from Debian's sources, built with the cross compiler.
if(BUILD_TESTING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  foreach(target gtest gtest_main gmock gmock_main)
    target_compile_options(${target} PRIVATE -w)
  endforeach()
  set(GTest_FOUND TRUE)
endif()

# [SECTION] Linking and running. Every module carries its own runtime, so the
# DLL and the test programs need nothing beside them.
add_link_options(-static -static-libgcc -static-libstdc++)
# Test programs run under Wine, each through scripts/wine-run.sh with a prefix
# in the build tree; test names are listed when CTest runs, not while building.
set(MELVORY_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix of the test run")
if(CMAKE_CROSSCOMPILING)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/scripts/wine-run.sh;${MELVORY_WINEPREFIX}")
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
