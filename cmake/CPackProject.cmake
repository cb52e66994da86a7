# Read by cpack when it makes the packages: their version is the one the
# programs were built with (written by cmake/WriteVersion.cmake).
if(EXISTS "${CPACK_QS_VERSION_FILE}")
  file(STRINGS "${CPACK_QS_VERSION_FILE}" version LIMIT_COUNT 1)
  set(CPACK_PACKAGE_VERSION "${version}")
  set(CPACK_DEBIAN_PACKAGE_VERSION "${version}")
endif()
