# cmake -DPROGRAM=<file.exe|file.dll> -DOBJDUMP=<objdump> -DSTRIP=<strip> -DSEARCH=<dir|dir...>
#       -DSYSTEM_LIBS=<dir> [-DPLUGINS=<subfolder>=<plugin.dll>|...] -P deploy_windows_program.cmake
#
# Lays out beside PROGRAM what it needs to start on a clean Windows: the Qt plug-ins given
# (each into its subfolder) and every DLL that the program and the plug-ins import, directly
# or through another DLL, found in the SEARCH folders (the Windows libraries' prefix and the
# MinGW-w64 runtime). A DLL found there is copied; one that the toolchain has an import
# library for in SYSTEM_LIBS (kernel32, user32, ...) is part of Windows and stays out; any
# other is missing, and the deploy fails naming it and who needs it.
#
# The program and every copy are stripped of their symbols and debugging sections, as a
# Windows package ships them (exports, imports and relocations stay): the runtime's
# libstdc++-6.dll alone is 23.7 MB with them and 2.0 MB without. A copy is made again when
# its source is newer or when it is as large as its source (an unstripped copy).
cmake_minimum_required(VERSION 3.25)

cmake_path(GET PROGRAM PARENT_PATH destination)
string(REPLACE "|" ";" search "${SEARCH}")
string(REPLACE "|" ";" plugins "${PLUGINS}")

# Every DLL of the search folders by its lower-case name (Windows names ignore case); the
# first folder that has a name wins.
foreach(folder IN LISTS search)
  file(GLOB dlls LIST_DIRECTORIES false "${folder}/*.dll")
  foreach(dll IN LISTS dlls)
    cmake_path(GET dll FILENAME name)
    string(TOLOWER "${name}" key)
    if(NOT DEFINED found_${key})
      set(found_${key} "${dll}")
    endif()
  endforeach()
endforeach()

# Copies <source> to <target> stripped, unless <target> is such a copy of it already.
function(copy_stripped source target)
  if(EXISTS "${target}" AND NOT "${source}" IS_NEWER_THAN "${target}")
    file(SIZE "${source}" source_size)
    file(SIZE "${target}" target_size)
    if(NOT source_size EQUAL target_size)
      return()
    endif()
  endif()
  execute_process(COMMAND "${STRIP}" --strip-unneeded -o "${target}" "${source}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "deploy: cannot strip ${source} into ${target}")
  endif()
endfunction()

function(imports_of file out)
  execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "deploy: cannot read the imports of ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(queue "${PROGRAM}")
foreach(entry IN LISTS plugins)
  string(REGEX MATCH "^([^=]+)=(.+)$" _ "${entry}")
  set(folder "${CMAKE_MATCH_1}")
  set(plugin "${CMAKE_MATCH_2}")
  file(MAKE_DIRECTORY "${destination}/${folder}")
  cmake_path(GET plugin FILENAME name)
  copy_stripped("${plugin}" "${destination}/${folder}/${name}")
  list(APPEND queue "${plugin}")
endforeach()

# The program as linked, before its imports are read (stripping keeps them).
execute_process(COMMAND "${STRIP}" --strip-unneeded "${PROGRAM}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "deploy: cannot strip ${PROGRAM}")
endif()

set(seen)
while(queue)
  list(POP_FRONT queue file)
  imports_of("${file}" names)
  foreach(name IN LISTS names)
    string(TOLOWER "${name}" key)
    if(key IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${key}")
    if(DEFINED found_${key})
      copy_stripped("${found_${key}}" "${destination}/${name}")
      list(APPEND queue "${found_${key}}")
      continue()
    endif()
    string(REGEX REPLACE "\\.dll$" "" stem "${key}")
    if(key MATCHES "^(api|ext)-ms-" OR EXISTS "${SYSTEM_LIBS}/lib${stem}.a")
      continue()
    endif()
    message(FATAL_ERROR "deploy: ${file} needs ${name}, which is neither in ${SEARCH} nor part of Windows")
  endforeach()
endwhile()
