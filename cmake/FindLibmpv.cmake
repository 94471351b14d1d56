# Finds libmpv, the player the window embeds: through pkg-config where there is one (Linux,
# MSYS2), else by its header and import library (a libmpv build unpacked on Windows; point
# CMAKE_PREFIX_PATH or Libmpv_ROOT at it). Defines Libmpv::Libmpv.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PC_LIBMPV QUIET mpv)
endif()
find_path(Libmpv_INCLUDE_DIR mpv/client.h HINTS ${PC_LIBMPV_INCLUDE_DIRS} PATH_SUFFIXES include)
find_library(Libmpv_LIBRARY NAMES mpv libmpv mpv-2 libmpv-2 HINTS ${PC_LIBMPV_LIBRARY_DIRS} PATH_SUFFIXES lib)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Libmpv REQUIRED_VARS Libmpv_LIBRARY Libmpv_INCLUDE_DIR)

if(Libmpv_FOUND AND NOT TARGET Libmpv::Libmpv)
  add_library(Libmpv::Libmpv UNKNOWN IMPORTED)
  set_target_properties(Libmpv::Libmpv PROPERTIES
    IMPORTED_LOCATION ${Libmpv_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${Libmpv_INCLUDE_DIR})
endif()
mark_as_advanced(Libmpv_INCLUDE_DIR Libmpv_LIBRARY)
