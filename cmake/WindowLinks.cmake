# The addresses the window's menus open and the exit command's companion program, fixed when
# the module is built, as a generated header (LinkSettings.h) for the window of either face.

# The Tools menu: eleven "caption|address" items, shown in groups of eight, one and two.
set(VANTREL_TOOL_LINKS
  "FFmpeg 下载|https://ffmpeg.org/download.html"
  "mpv 播放器|https://mpv.io/installation/"
  "VLC 播放器|https://www.videolan.org/vlc/"
  "K-Lite 解码器包|https://codecguide.com/download_kl.htm"
  "LAV Filters 解码器|https://github.com/Nevcairiel/LAVFilters/releases"
  "MediaInfo 文件信息|https://mediaarea.net/en/MediaInfo"
  "PhotoRec 文件恢复|https://www.cgsecurity.org/wiki/PhotoRec"
  "TestDisk 分区恢复|https://www.cgsecurity.org/wiki/TestDisk"
  "GNU ddrescue 磁盘镜像|https://www.gnu.org/software/ddrescue/"
  "AVI 文件格式说明|https://learn.microsoft.com/en-us/windows/win32/directshow/avi-riff-file-reference"
  "FFmpeg 使用文档|https://ffmpeg.org/documentation.html"
  CACHE STRING "Tools menu items, caption|address, eleven of them")

function(vantrel_c_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Writes ${output} from ${template} with the link rows, the home page, the README path and
# the companion image filled in.
function(vantrel_generate_link_settings template output readme_path)
  list(LENGTH VANTREL_TOOL_LINKS tool_link_count)
  if(NOT tool_link_count EQUAL 11)
    message(FATAL_ERROR "VANTREL_TOOL_LINKS needs eleven caption|address items, has ${tool_link_count}")
  endif()
  set(VANTREL_TOOL_LINK_ROWS "")
  foreach(link IN LISTS VANTREL_TOOL_LINKS)
    string(FIND "${link}" "|" bar)
    if(bar LESS 1)
      message(FATAL_ERROR "VANTREL_TOOL_LINKS item without caption|address: ${link}")
    endif()
    string(SUBSTRING "${link}" 0 ${bar} caption)
    math(EXPR address_start "${bar} + 1")
    string(SUBSTRING "${link}" ${address_start} -1 address)
    vantrel_c_string(caption "${caption}")
    vantrel_c_string(address "${address}")
    string(APPEND VANTREL_TOOL_LINK_ROWS "    {\"${caption}\", \"${address}\"},\n")
  endforeach()
  vantrel_c_string(VANTREL_HOME_URL_ESCAPED "${VANTREL_HOME_URL}")
  vantrel_c_string(VANTREL_README_ESCAPED "${readme_path}")
  vantrel_c_string(VANTREL_COMPANION_IMAGE_ESCAPED "${VANTREL_COMPANION_IMAGE}")
  configure_file(${template} ${output} @ONLY)
endfunction()
