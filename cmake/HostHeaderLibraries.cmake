# The header-only libraries Vantrel uses (CLI11, nlohmann-json, Boost) need no build for the
# target, so a cross build takes Debian's own copies for the host. /usr/include itself must
# stay out of the cross compiler's search path, or glibc's headers would shadow MinGW's; each
# library's folder is therefore linked into a folder of its own in the build tree, and that
# folder alone is what the library's target gives its users.
set(VANTREL_HOST_INCLUDE_DIR /usr/include CACHE PATH "Where the host's header-only libraries are installed")

function(vantrel_host_header_library target folder)
  if(TARGET ${target})
    return()
  endif()
  set(source ${VANTREL_HOST_INCLUDE_DIR}/${folder})
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${target}: ${source} is missing; scripts/build-windows installs it")
  endif()
  set(root ${PROJECT_BINARY_DIR}/host-headers/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${source} ${root}/${folder} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root})
endfunction()

vantrel_host_header_library(CLI11::CLI11 CLI)
vantrel_host_header_library(nlohmann_json::nlohmann_json nlohmann)
vantrel_host_header_library(Boost::headers boost)
