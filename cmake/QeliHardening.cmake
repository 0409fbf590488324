# Debian's hardening flags for the Linux binaries, as dpkg-buildflags gives them with every
# hardening feature on (DEB_BUILD_MAINT_OPTIONS=hardening=+all): on Debian 12 for amd64
# _FORTIFY_SOURCE=2, the stack protector, format checks, and a read-only relocation table
# bound at load time (-z relro -z now); newer releases add more. The optimisation
# and debug levels stay the build type's, and the file-prefix map (which names the folder
# dpkg-buildflags ran in) is left out. Not for the Windows cross-build, nor the sanitizer
# and fuzz builds (AddressSanitizer replaces the checked functions _FORTIFY_SOURCE picks);
# a Debug build gets no _FORTIFY_SOURCE, which needs optimisation.
option(QELI_HARDENING "Build the Linux binaries with Debian's hardening flags (dpkg-buildflags)" ON)

if(QELI_HARDENING AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND NOT QELI_SANITIZE AND NOT QELI_FUZZ
   AND NOT QELI_FUZZ_COVERAGE)
  find_program(QELI_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT QELI_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "QELI_HARDENING needs dpkg-buildflags (package dpkg-dev), or -DQELI_HARDENING=OFF")
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" _qeli_build_type)
  set(_qeli_hardening_compile "")
  set(_qeli_hardening_link "")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${QELI_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE _qeli_flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _qeli_status)
    if(NOT _qeli_status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(_qeli_flags UNIX_COMMAND "${_qeli_flags}")
    list(FILTER _qeli_flags EXCLUDE REGEX "^-(g[0-9]*|O[0-9sgz]?|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
    if(_qeli_build_type STREQUAL "DEBUG")
      list(FILTER _qeli_flags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
    endif()
    if(kind STREQUAL "LDFLAGS")
      list(APPEND _qeli_hardening_link ${_qeli_flags})
    else()
      list(APPEND _qeli_hardening_compile ${_qeli_flags})
    endif()
  endforeach()
  add_compile_options(${_qeli_hardening_compile})
  add_link_options(${_qeli_hardening_link})
  message(STATUS "Hardening flags: ${_qeli_hardening_compile} ${_qeli_hardening_link}")
endif()
