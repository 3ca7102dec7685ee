# zelto_check_layers(TABLE FILE INCLUDE_ROOT DIR FOLDERS DIR...): holds each
# folder to the "may use" column of the folder table in FILE (a Markdown table
# whose header row is `| folder | owns | may use |`), so that the table is the
# one place the layers are written down.
#
# The table: the first cell names one or more folders in backticks (paths from
# the top source folder; a cell of several names them in order); the last
# cell lists, between commas, what each may use: a folder by its last name
# (`readers` for src/sessions/readers) or its path, or "everything above" (every
# folder named before it in the table). Any other entry is an outside library
# (SQLite, libcurl, ...) and is not checked. A folder may name only folders
# above it, so the table has no cycle, and FOLDERS must appear in the table in
# their own order (the order ZELTO_ONLY trusts).
#
# What is checked is direct use, in every file of each of FOLDERS (a folder
# inside another, like src/sessions/readers, is its own): the libraries its
# targets name in target_link_libraries (public and private, aliases
# included), and the headers its sources include ("x/y.hpp" or
# <x/y.hpp>, read from INCLUDE_ROOT unless the file exists beside the source).
# A library that comes along through another's public links is not use; if
# the folder includes its headers, that include is. A use of a folder not on
# the list stops the configuration with the file and line of the use and the
# line of the table. The includes are read each time CMake configures (every
# `make` of a build runs it), the table also when it changes.

# _zelto_layers_lines(OUT FILE): the file's lines as a list, with the
# characters that would cut or join CMake list items (";", "[", "]", "\")
# replaced, so that item N is line N + 1.
function(_zelto_layers_lines out file)
  file(READ "${file}" text)
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\\" "/" text "${text}")
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# _zelto_layers_line_of(OUT FILE REGEX [SKIP]): the number of the first line
# of FILE that matches REGEX and not SKIP, or "?".
function(_zelto_layers_line_of out file regex)
  _zelto_layers_lines(lines "${file}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "${regex}" AND NOT (ARGC GREATER 3 AND line MATCHES "${ARGV3}"))
      set(${out} ${number} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "?" PARENT_SCOPE)
endfunction()

function(_zelto_layers_escape out text)
  string(REGEX REPLACE "([][+.*()^$?|\\\\{}])" "\\\\\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# _zelto_layers_owner(OUT DIR): the table's folder holding DIR (relative to
# the top), the deepest one; empty when none does. Reads _zl_is_F; remembers
# each answer in _zl_owner_DIR, since many files share a folder.
macro(_zelto_layers_owner out dir)
  if(NOT DEFINED "_zl_owner_${dir}")
    set(_zl_walk "${dir}")
    while(NOT _zl_walk STREQUAL "" AND NOT DEFINED "_zl_is_${_zl_walk}")
      get_filename_component(_zl_walk "${_zl_walk}" DIRECTORY)
    endwhile()
    set("_zl_owner_${dir}" "${_zl_walk}")
  endif()
  set(${out} "${_zl_owner_${dir}}")
endmacro()

# _zelto_layers_read_table(PATH NAME): reads the table at PATH (called NAME in
# what it says) and sets _zl_folders (in the table's order) and, for each
# folder F, _zl_line_F (its row), _zl_list_F (its "may use" cell) and
# _zl_allowed_F (the folders it may use), or stops on a table it cannot read.
function(_zelto_layers_read_table path file)
  _zelto_layers_lines(lines "${path}")
  # The rows: each folder with its line and its "may use" cell.
  set(folders "")
  set(state before)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(state STREQUAL "before")
      if(line MATCHES "^\\|[ \t]*folder[ \t]*\\|.*\\|[ \t]*may use[ \t]*\\|[ \t]*$")
        set(state header)
      endif()
      continue()
    elseif(state STREQUAL "header")
      set(state rows)
      if(line MATCHES "^\\|[-:| \t]+$")
        continue()
      endif()
    endif()
    if(NOT line MATCHES "^\\|")
      break()
    endif()
    if(NOT line MATCHES "^\\|([^|]*)\\|.*\\|([^|]*)\\|[ \t]*$")
      message(FATAL_ERROR "${file}:${number}: a row of the folder table without its three cells")
    endif()
    string(STRIP "${CMAKE_MATCH_2}" cell)
    string(REGEX MATCHALL "`[^`]+`" named "${CMAKE_MATCH_1}")
    if(NOT named)
      message(FATAL_ERROR "${file}:${number}: a row of the folder table names no folder in backticks")
    endif()
    foreach(folder IN LISTS named)
      string(REGEX REPLACE "^`(.*[^/])/*`$" "\\1" folder "${folder}")
      get_filename_component(name "${folder}" NAME)
      if(DEFINED path_${name})
        message(FATAL_ERROR "${file}:${number}: two folders of the table are called ${name} "
          "(${path_${name}} and ${folder}); the \"may use\" column could not tell them apart")
      endif()
      set(path_${name} "${folder}")
      set(line_${folder} ${number})
      set(cell_${folder} "${cell}")
      list(APPEND folders "${folder}")
    endforeach()
  endforeach()
  if(state STREQUAL "before")
    message(FATAL_ERROR "${file} has no folder table (a header row | folder | owns | may use |)")
  endif()

  # What each may use: the folders its cell names, all of them above it.
  set(above "")
  foreach(folder IN LISTS folders)
    set(allowed "")
    string(REPLACE "," ";" items "${cell_${folder}}")
    foreach(item IN LISTS items)
      string(REPLACE "`" "" item "${item}")
      string(STRIP "${item}" item)
      string(REGEX REPLACE "(.)/+$" "\\1" item "${item}")
      if(item STREQUAL "everything above")
        list(APPEND allowed ${above})
        continue()
      endif()
      if(NOT item MATCHES "^[A-Za-z0-9_./-]+$")
        continue()
      endif()
      if(DEFINED path_${item})
        set(used "${path_${item}}")
      elseif(item IN_LIST folders)
        set(used "${item}")
      else()
        continue()
      endif()
      if(NOT used IN_LIST above)
        message(FATAL_ERROR "${file}:${line_${folder}}: ${folder} may use ${item}, which is not above it "
          "in the folder table: a folder may use only the folders before it")
      endif()
      list(APPEND allowed "${used}")
    endforeach()
    set(_zl_line_${folder} ${line_${folder}} PARENT_SCOPE)
    set(_zl_list_${folder} "${cell_${folder}}" PARENT_SCOPE)
    set(_zl_allowed_${folder} "${allowed}" PARENT_SCOPE)
    list(APPEND above "${folder}")
  endforeach()
  set(_zl_folders "${folders}" PARENT_SCOPE)
endfunction()

function(zelto_check_layers)
  cmake_parse_arguments(ARG "" "TABLE;INCLUDE_ROOT" "FOLDERS" ${ARGN})
  set(root "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(table "${ARG_TABLE}" ABSOLUTE)
  file(RELATIVE_PATH table_name "${root}" "${table}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
  _zelto_layers_read_table("${table}" "${table_name}")
  # An include can reach a folder only through a name of the folders' paths
  # (from the include root, or down from the source's own folder) or "..":
  # file(STRINGS) keeps only those lines, so the loop sees few of the others.
  set(steps "..")
  foreach(folder IN LISTS _zl_folders)
    set(_zl_is_${folder} TRUE)
    string(REPLACE "/" ";" names "${folder}")
    list(APPEND steps ${names})
  endforeach()
  list(REMOVE_DUPLICATES steps)
  list(TRANSFORM steps REPLACE "([][+.*()^$?|\\\\{}])" "\\\\\\1")
  list(JOIN steps "|" steps)

  # Every folder has its row, in the order of FOLDERS.
  set(in_table_order "")
  foreach(folder IN LISTS _zl_folders)
    if(folder IN_LIST ARG_FOLDERS)
      list(APPEND in_table_order "${folder}")
    endif()
  endforeach()
  foreach(dir IN LISTS ARG_FOLDERS)
    if(NOT dir IN_LIST _zl_folders)
      message(FATAL_ERROR "${table_name}: the folder table has no row for ${dir}")
    endif()
  endforeach()
  if(NOT in_table_order STREQUAL ARG_FOLDERS)
    string(REPLACE ";" ", " given "${ARG_FOLDERS}")
    string(REPLACE ";" ", " listed "${in_table_order}")
    message(FATAL_ERROR "${table_name}: the folder table lists the folders as ${listed}, "
      "the build as ${given}: they must agree")
  endif()

  set(faults "")
  foreach(dir IN LISTS ARG_FOLDERS)
    set(allowed ${_zl_allowed_${dir}} ${dir})
    set(where "${table_name}:${_zl_line_${dir}}")
    if(_zl_list_${dir} STREQUAL "")
      set(list_text "nothing")
    else()
      set(list_text "${_zl_list_${dir}}")
    endif()

    # The libraries its targets link.
    get_property(targets DIRECTORY "${root}/${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(links ${target} LINK_LIBRARIES)
      get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
      set(seen "")
      foreach(link IN LISTS links interface)
        if(link MATCHES "^\\$<LINK_ONLY:([^<>]+)>$")
          set(link "${CMAKE_MATCH_1}")
        endif()
        if(NOT TARGET "${link}" OR link IN_LIST seen)
          continue()
        endif()
        list(APPEND seen "${link}")
        # An alias (zelto::NAME) answers with its library's properties.
        get_target_property(imported "${link}" IMPORTED)
        if(imported)
          continue()
        endif()
        get_target_property(source_dir "${link}" SOURCE_DIR)
        file(RELATIVE_PATH source_dir "${root}" "${source_dir}")
        _zelto_layers_owner(used "${source_dir}")
        if(used STREQUAL "" OR used IN_LIST allowed)
          continue()
        endif()
        _zelto_layers_escape(pattern "${link}")
        _zelto_layers_line_of(line "${root}/${dir}/CMakeLists.txt"
          "(^|[^A-Za-z0-9_:])${pattern}($|[^A-Za-z0-9_:])" "^[ \t]*#|TARGET[ \t]+${pattern}")
        list(APPEND faults "${dir}/CMakeLists.txt:${line}: ${dir} (${target}) links ${link} of ${used}, \
which is not on its \"may use\" list (${where}: ${list_text})")
      endforeach()
    endforeach()

    # The headers its sources include, in its files outside the folders
    # inside it.
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/${dir}/*")
    list(FILTER files INCLUDE REGEX "\\.(cpp|hpp|c|h|cc|in)$")
    foreach(folder IN LISTS _zl_folders)
      string(FIND "${folder}" "${dir}/" at)
      if(at EQUAL 0)
        _zelto_layers_escape(pattern "${folder}/")
        list(FILTER files EXCLUDE REGEX "^${pattern}")
      endif()
    endforeach()
    foreach(file_name IN LISTS files)
      file(STRINGS "${root}/${file_name}" headers REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${steps})/")
      if(NOT headers)
        continue()
      endif()
      list(TRANSFORM headers REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1")
      get_filename_component(file_dir "${file_name}" DIRECTORY)
      foreach(header IN LISTS headers)
        # A quoted name is looked up beside the source first.
        if(EXISTS "${root}/${file_dir}/${header}")
          get_filename_component(path "${root}/${file_dir}/${header}" ABSOLUTE)
          file(RELATIVE_PATH path "${root}" "${path}")
          get_filename_component(path "${path}" DIRECTORY)
        else()
          get_filename_component(path "${ARG_INCLUDE_ROOT}/${header}" DIRECTORY)
        endif()
        _zelto_layers_owner(used "${path}")
        if(used STREQUAL "" OR used IN_LIST allowed)
          continue()
        endif()
        _zelto_layers_escape(pattern "${header}")
        _zelto_layers_line_of(line "${root}/${file_name}" "^[ \t]*#[ \t]*include[ \t]*[\"<]${pattern}[\">]")
        list(APPEND faults "${file_name}:${line}: ${dir} includes ${header} of ${used}, \
which is not on its \"may use\" list (${where}: ${list_text})")
      endforeach()
    endforeach()
  endforeach()

  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "A folder uses a folder its row of the folder table does not allow:\n  ${text}\n"
      "Either the code reaches too far or the table is wrong; mend the one that does not tell the truth.")
  endif()
endfunction()
