# The Windows build lays out each program's folder so that it runs as it is on a clean
# Windows: after every link, cmake/deploy_windows_program.cmake copies beside the program
# the Qt plug-ins it names and every DLL it needs (the Qt and other libraries' DLLs from
# the Windows libraries' prefix, the MinGW-w64 runtime), found by walking the imports, and
# a qt.conf that points Qt's own paths at that folder.
# Included by the top-level CMakeLists.txt: the variables below are set in its scope.
include_guard(GLOBAL)

if(WIN32)
  find_program(SUITE_MINGW_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
  find_program(SUITE_MINGW_STRIP x86_64-w64-mingw32-strip REQUIRED)
  # The -posix toolchain's runtime: libstdc++-6 and libgcc_s_seh-1 beside the compiler's
  # libraries, libwinpthread-1 in the target's own library folder.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  cmake_path(GET runtime PARENT_PATH runtime_dir)
  set(SUITE_MINGW_SYSTEM_LIBS /usr/x86_64-w64-mingw32/lib)
  set(SUITE_WINDOWS_DLL_FOLDERS
    ${SUITE_WINDOWS_DEPS}/bin ${SUITE_WINDOWS_DEPS}/lib ${runtime_dir} ${SUITE_MINGW_SYSTEM_LIBS})
endif()

# suite_windows_deploy(<target> [QT_PLUGINS <subfolder> <plugin target> ...])
# Lays out <target>'s folder after each link of it, stripped as a Windows package ships it
# (the program and every DLL and plug-in copied). A program cannot start without its
# platform and TLS plug-ins; an image format or style that this Qt lacks is left out.
function(suite_windows_deploy target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "QT_PLUGINS" ${ARGN})
  set(plugins)
  while(ARG_QT_PLUGINS)
    list(POP_FRONT ARG_QT_PLUGINS folder plugin)
    if(TARGET ${plugin})
      list(APPEND plugins "${folder}=$<TARGET_FILE:${plugin}>")
    elseif(folder STREQUAL "platforms" OR folder STREQUAL "tls")
      message(FATAL_ERROR "${target}: this Qt has no ${plugin}")
    endif()
  endwhile()
  list(JOIN plugins "|" plugins)
  list(JOIN SUITE_WINDOWS_DLL_FOLDERS "|" search)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DOBJDUMP=${SUITE_MINGW_OBJDUMP}
            -DSTRIP=${SUITE_MINGW_STRIP}
            "-DSEARCH=${search}" -DSYSTEM_LIBS=${SUITE_MINGW_SYSTEM_LIBS} "-DPLUGINS=${plugins}"
            -P ${PROJECT_SOURCE_DIR}/cmake/deploy_windows_program.cmake
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/cmake/windows_qt.conf
            $<TARGET_FILE_DIR:${target}>/qt.conf
    COMMENT "Laying out the DLLs and plug-ins of ${target}"
    VERBATIM)
endfunction()

# The Qt plug-ins a desktop program loads: the Windows platform, its style, the TLS
# backend (Schannel) and the image formats and icon engine the screens use.
set(SUITE_QT_DESKTOP_PLUGINS
  platforms Qt6::QWindowsIntegrationPlugin
  styles Qt6::QWindowsVistaStylePlugin
  tls Qt6::QSchannelBackendPlugin
  imageformats Qt6::QSvgPlugin
  imageformats Qt6::QICOPlugin
  imageformats Qt6::QJpegPlugin
  imageformats Qt6::QGifPlugin
  iconengines Qt6::QSvgIconPlugin)
