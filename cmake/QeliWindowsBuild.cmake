# The Windows DLL and the Windows offline host, cross-built in a sibling build folder
# (build/windows next to build/linux) as part of the same build.
include(ExternalProject)
get_filename_component(QELI_WINDOWS_BINARY_DIR "${CMAKE_BINARY_DIR}/../windows" ABSOLUTE)
ExternalProject_Add(qeli_windows
  SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}"
  BINARY_DIR "${QELI_WINDOWS_BINARY_DIR}"
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DQELI_BUILD_WINDOWS=OFF
    -DQELI_BUILD_TESTS=OFF
    -DQELI_WERROR=${QELI_WERROR}
    # The same compiler cache as this build, when it has one.
    -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
    -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)
set(QELI_WINDOWS_DLL "${QELI_WINDOWS_BINARY_DIR}/Qeli_Hatch.dll" CACHE INTERNAL "")
set(QELI_WINDOWS_HOST "${QELI_WINDOWS_BINARY_DIR}/ffgl_host.exe" CACHE INTERNAL "")
