# Run at every build (cmake -P): works out the program version and writes
#   OUT_DIR/version.cpp   qs::ProgramVersion() for every program
#   OUT_DIR/version.txt   the same text, for the packages (cpack)
#   OUT_DIR/changelog     the packages' changelog entry of this version
# each only when its text changes, so that nothing is rebuilt or relinked
# while the version stays the same.
#
# The version is BASE_VERSION (the project's) as it is when the checkout sits
# on the tag "v<BASE_VERSION>" with no changes; otherwise the git description
# is added: BASE+git<commits since the tag, or all commits>.g<hash>, and
# ".dirty" when tracked files differ from the commit. Without git (a source
# tarball) it is BASE_VERSION alone. The form sorts right for dpkg: a later
# commit gives a higher version.
cmake_minimum_required(VERSION 3.25)

set(version "${BASE_VERSION}")
set(date "")
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT}" rev-parse --short=10 HEAD WORKING_DIRECTORY "${SOURCE_DIR}"
    OUTPUT_VARIABLE hash RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND hash)
    execute_process(COMMAND "${GIT}" describe --tags --long --match "v[0-9]*" WORKING_DIRECTORY "${SOURCE_DIR}"
      OUTPUT_VARIABLE described RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0 AND described MATCHES "-([0-9]+)-g[0-9a-f]+$")
      set(count "${CMAKE_MATCH_1}")
    else()
      execute_process(COMMAND "${GIT}" rev-list --count HEAD WORKING_DIRECTORY "${SOURCE_DIR}"
        OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    execute_process(COMMAND "${GIT}" status --porcelain --untracked-files=no WORKING_DIRECTORY "${SOURCE_DIR}"
      OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT count STREQUAL "0" OR changes)
      string(APPEND version "+git${count}.g${hash}")
      if(changes)
        string(APPEND version ".dirty")
      endif()
    endif()
    execute_process(COMMAND "${GIT}" log -1 --format=%aD WORKING_DIRECTORY "${SOURCE_DIR}"
      OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT date)
  # A source tree without git: the date of this run (RFC 2822, as Debian's
  # changelogs write it).
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()

function(write_if_changed file text)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${text}")
endfunction()

file(MAKE_DIRECTORY "${OUT_DIR}")
write_if_changed("${OUT_DIR}/version.cpp"
"// Written by cmake/WriteVersion.cmake at build time.
#include \"support/version.h\"

namespace qs {

const char* ProgramVersion() {
    return \"${version}\";
}

}  // namespace qs
")
write_if_changed("${OUT_DIR}/version.txt" "${version}\n")
write_if_changed("${OUT_DIR}/changelog"
"qorvascan (${version}) stable; urgency=medium

  * The capture control, its headless tool, the browser integration
    (native-messaging host and extension) and the demo case service, built
    from this version.

 -- Qorva Packaging <packaging@qorva.example>  ${date}
")
