# Install rules and the Debian packages (CPack, DEB generator).
#
#   qorvascan       the window (qorvascan, also the browser's native-messaging
#                   host), qorvascan-tool, the desktop entry and icon, the
#                   man pages, the system-wide host manifests for Chromium and
#                   Google Chrome, and the browser extension
#   qorvascan-demo  the reference case service, its demo data and the demo
#                   launcher (for trials and training)
#
# The packages install below /usr; the host manifests name the window there.
# `./run package` makes them from a release build; the test "package"
# (tests/package) makes them from build/ and installs them.
include(GNUInstallDirs)

set(QS_PACKAGE_PREFIX /usr)
set(QS_PACKAGE_CONTACT "Qorva Packaging <packaging@qorva.example>")
set(QS_PACKAGING_BINARY_DIR ${CMAKE_BINARY_DIR}/packaging)
set(QS_EXTENSION_DIR ${PROJECT_SOURCE_DIR}/packaging/extension)
file(MAKE_DIRECTORY ${QS_PACKAGING_BINARY_DIR})

# --- The extension's id, as Chromium derives it from the manifest's "key":
# the first 32 hexadecimal digits of SHA-256 of the key (DER), each digit
# 0-f written as a letter a-p.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QS_EXTENSION_DIR}/manifest.json)
file(READ ${QS_EXTENSION_DIR}/manifest.json qs_manifest)
string(JSON qs_extension_key GET "${qs_manifest}" key)
if(NOT qs_extension_key MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "packaging/extension/manifest.json: \"key\" is not base64")
endif()
execute_process(COMMAND sh -c "printf '%s' \"$1\" | base64 -d | sha256sum" sh "${qs_extension_key}"
  OUTPUT_VARIABLE qs_key_digest RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT qs_key_digest MATCHES "^([0-9a-f]+)")
  message(FATAL_ERROR "cannot compute the extension id from the manifest's key")
endif()
string(SUBSTRING "${CMAKE_MATCH_1}" 0 32 qs_key_digest)
set(QS_EXTENSION_ID "")
foreach(i RANGE 31)
  string(SUBSTRING "${qs_key_digest}" ${i} 1 digit)
  string(FIND "0123456789abcdef" "${digit}" value)
  string(SUBSTRING "abcdefghijklmnop" ${value} 1 letter)
  string(APPEND QS_EXTENSION_ID "${letter}")
endforeach()
set(QS_EXTENSION_ID ${QS_EXTENSION_ID} CACHE INTERNAL "The browser extension's id")
message(STATUS "The browser extension's id: ${QS_EXTENSION_ID}")

# --- Files made at configure time.
set(QORVASCAN_PATH ${QS_PACKAGE_PREFIX}/bin/qorvascan)
set(EXTENSION_ID ${QS_EXTENSION_ID})
configure_file(${PROJECT_SOURCE_DIR}/packaging/com.qorva.scan.json.in
  ${QS_PACKAGING_BINARY_DIR}/com.qorva.scan.json @ONLY)
set(QS_HOST_MANIFEST_DIRS /etc/chromium/native-messaging-hosts /etc/opt/chrome/native-messaging-hosts)
set(qs_conffiles "")
foreach(dir ${QS_HOST_MANIFEST_DIRS})
  string(APPEND qs_conffiles "${dir}/com.qorva.scan.json\n")
endforeach()
file(WRITE ${QS_PACKAGING_BINARY_DIR}/conffiles "${qs_conffiles}")
file(WRITE ${QS_PACKAGING_BINARY_DIR}/qorvascan-demo
"#!/bin/sh
# qorvascan-demo: the demo (tools/demo/run-demo.sh) with the installed
# programs and demo data; its files go to a folder of the user's own.
prefix=\"$(dirname \"$(readlink -f \"$0\")\")/..\"
export QS_BIN=\"$prefix/bin\"
export QS_DEMO_DATA=\"$prefix/share/qorvascan-demo/data\"
export QS_DEMO_NAME=qorvascan-demo
export QS_DEMO_DIR=\"\${QS_DEMO_DIR:-\${XDG_CACHE_HOME:-$HOME/.cache}/qorvascan-demo}\"
exec \"$prefix/share/qorvascan-demo/run-demo.sh\" \"$@\"
")

# --- Files made at build time: the man pages from the programs' help texts
# and the changelog of this version, compressed as Debian wants them.
find_program(QS_HELP2MAN help2man)
find_program(QS_GZIP gzip)
set(qs_man_pages "")
if(QS_HELP2MAN AND QS_GZIP)
  # qs_man_page(<name> PROGRAM <file> DESCRIPTION <text> [ENV <k=v>...] [DEPENDS <targets>...])
  function(qs_man_page name)
    cmake_parse_arguments(A "" "PROGRAM;DESCRIPTION" "ENV;DEPENDS" ${ARGN})
    set(out ${QS_PACKAGING_BINARY_DIR}/man/${name}.1)
    add_custom_command(OUTPUT ${out}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QS_PACKAGING_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env LANG=C.UTF-8 ${A_ENV} ${QS_HELP2MAN} --no-info --section=1
              --name=${A_DESCRIPTION} --output=${out} ${A_PROGRAM}
      COMMAND ${QS_GZIP} -9nf ${out}
      DEPENDS ${A_DEPENDS}
      COMMENT "Man page ${name}(1)"
      VERBATIM)
    set_property(GLOBAL APPEND PROPERTY QS_MAN_PAGES ${out}.gz)
  endfunction()
  qs_man_page(qorvascan PROGRAM $<TARGET_FILE:qorvascan> DEPENDS qorvascan
    DESCRIPTION "capture control for case documents: scan, clean, classify and upload")
  qs_man_page(qorvascan-tool PROGRAM $<TARGET_FILE:qorvascan-tool> DEPENDS qorvascan-tool
    DESCRIPTION "the capture control's commands without a window")
  qs_man_page(qorva-case-service PROGRAM $<TARGET_FILE:qorva-case-service> DEPENDS qorva-case-service
    DESCRIPTION "reference case service for trials and training")
  qs_man_page(qorvascan-demo PROGRAM ${PROJECT_SOURCE_DIR}/tools/demo/run-demo.sh
    ENV QS_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY} QS_DEMO_NAME=qorvascan-demo "QS_DEMO_DIR=~/.cache/qorvascan-demo"
    DEPENDS qorvascan-tool ${PROJECT_SOURCE_DIR}/tools/demo/run-demo.sh
    DESCRIPTION "demo of the capture control with the reference case service")
  get_property(qs_man_pages GLOBAL PROPERTY QS_MAN_PAGES)
endif()
add_custom_command(OUTPUT ${QS_PACKAGING_BINARY_DIR}/changelog.gz
  COMMAND ${QS_GZIP} -9nc ${QS_VERSION_DIR}/changelog > ${QS_PACKAGING_BINARY_DIR}/changelog.gz
  DEPENDS ${QS_VERSION_DIR}/changelog qs_version
  COMMENT "Changelog of the packages")
# Everything the packages take besides the programs.
add_custom_target(qs_package_files ALL DEPENDS ${qs_man_pages} ${QS_PACKAGING_BINARY_DIR}/changelog.gz)

# --- The qorvascan package.
install(TARGETS qorvascan qorvascan-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT qorvascan)
install(FILES packaging/qorvascan.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT qorvascan)
install(FILES packaging/qorvascan.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  COMPONENT qorvascan)
install(DIRECTORY packaging/extension/ DESTINATION ${CMAKE_INSTALL_DATADIR}/qorvascan/extension
  COMPONENT qorvascan)
foreach(dir ${QS_HOST_MANIFEST_DIRS})
  install(FILES ${QS_PACKAGING_BINARY_DIR}/com.qorva.scan.json DESTINATION ${dir} COMPONENT qorvascan)
endforeach()
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME qorvascan COMPONENT qorvascan)

# --- The qorvascan-demo package.
install(TARGETS qorva-case-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demo)
install(PROGRAMS ${QS_PACKAGING_BINARY_DIR}/qorvascan-demo DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demo)
install(PROGRAMS tools/demo/run-demo.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/qorvascan-demo COMPONENT demo)
install(DIRECTORY tools/case-service/demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/qorvascan-demo/data
  COMPONENT demo)

# --- Both: man pages, copyright and changelog.
foreach(component qorvascan demo)
  if(component STREQUAL "qorvascan")
    set(package qorvascan)
    set(pages qorvascan qorvascan-tool)
  else()
    set(package qorvascan-demo)
    set(pages qorva-case-service qorvascan-demo)
  endif()
  install(FILES packaging/copyright ${QS_PACKAGING_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  if(qs_man_pages)
    foreach(page ${pages})
      install(FILES ${QS_PACKAGING_BINARY_DIR}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT ${component})
    endforeach()
  else()
    install(CODE "message(FATAL_ERROR \"help2man and gzip are needed for the man pages (./run deps)\")"
      COMPONENT ${component})
  endif()
endforeach()

# --- CPack: one Debian package per component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qorvascan)
set(CPACK_PACKAGE_VENDOR Qorva)
set(CPACK_PACKAGE_CONTACT "${QS_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${QS_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL qorvascan demo)
set(CPACK_COMPONENT_DEMO_DEPENDS qorvascan)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_QORVASCAN_PACKAGE_NAME qorvascan)
set(CPACK_DEBIAN_QORVASCAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_QORVASCAN_PACKAGE_SUGGESTS "chromium, qorvascan-demo")
set(CPACK_DEBIAN_QORVASCAN_PACKAGE_CONTROL_EXTRA ${QS_PACKAGING_BINARY_DIR}/conffiles)
set(CPACK_DEBIAN_QORVASCAN_DESCRIPTION "capture control for case documents
Qorva Scan scans the documents of a case (SANE scanners or a folder of
images), cleans and classifies the pages by their barcodes and marks, checks
the case and uploads it to the case-handling web application.
.
The package holds the window (qorvascan, also the browser's native-messaging
host), the headless tool (qorvascan-tool), the system-wide native-messaging
host manifests for Chromium and Google Chrome, and the browser extension in
/usr/share/qorvascan/extension.")
set(CPACK_DEBIAN_DEMO_PACKAGE_NAME qorvascan-demo)
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_DEMO_DESCRIPTION "demo case service and data for Qorva Scan
The reference case service (qorva-case-service) with the demo work type DEMO
and the demo launcher (qorvascan-demo): it starts the service on 127.0.0.1,
makes a batch of scanned pages and runs the capture control on them, in the
window or headless. For trials and training; not for production.")
# The version is read when the packages are made (the build's version.txt),
# not when CMake configured: it follows the commit the programs were built from.
set(CPACK_QS_VERSION_FILE ${QS_VERSION_DIR}/version.txt)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProject.cmake)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
include(CPack)

# --- The packages installed and removed again (root and apt only). The
# other tests run the programs of build/bin by their full paths, so the
# installed copies shadow nothing; only the browser test reads the
# system-wide host manifests, so it never runs at the same time.
add_test(NAME package COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/package_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(package PROPERTIES LABELS package TIMEOUT 900 SKIP_RETURN_CODE 77
  RESOURCE_LOCK system_native_messaging_hosts)
