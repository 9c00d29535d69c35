# One place for the flags every target of ours builds with.
add_library(vintrel_flags INTERFACE)
target_compile_options(vintrel_flags INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wold-style-cast>
  $<$<CXX_COMPILER_ID:MSVC>:/W4 /utf-8>)
target_compile_definitions(vintrel_flags INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  # A connection without a context object outlives whatever its functor captured (Qt 6.7 and
  # later refuse it at compile time; scripts/check_format.sh looks for one on older Qt).
  QT_NO_CONTEXTLESS_CONNECT
  QT_USE_QSTRINGBUILDER)

# The codec build of SQLite, with its header found before any plain sqlite3.h.
add_library(vintrel_sqlcipher INTERFACE)
target_compile_definitions(vintrel_sqlcipher INTERFACE SQLITE_HAS_CODEC)
target_include_directories(vintrel_sqlcipher BEFORE INTERFACE ${SQLCIPHER_INCLUDE_DIRS})
target_link_libraries(vintrel_sqlcipher INTERFACE PkgConfig::SQLCIPHER OpenSSL::Crypto)

# vintrel_folder_headers(target [folder]): the folder's headers are included as "<folder name>/x.h".
# Each folder gets an include root of its own in the build tree that holds a link to each header of
# the folder (not of its gui/ subfolder), so a target sees the headers of the targets it links and
# no others: an include of a layer above fails to compile instead of growing a cycle.
function(vintrel_folder_headers target)
  _vintrel_include_root("" ${ARGN})
  set(links ${root}/${name})
  # An earlier build tree linked the whole folder.
  if(IS_SYMLINK ${links})
    file(REMOVE ${links})
  endif()
  file(MAKE_DIRECTORY ${links})
  file(GLOB headers LIST_DIRECTORIES false CONFIGURE_DEPENDS ${folder}/*.h)
  file(GLOB present LIST_DIRECTORIES false ${links}/*.h)
  foreach(link IN LISTS present)
    get_filename_component(file ${link} NAME)
    if(NOT EXISTS ${folder}/${file})
      file(REMOVE ${link})
    endif()
  endforeach()
  foreach(header IN LISTS headers)
    get_filename_component(file ${header} NAME)
    if(NOT EXISTS ${links}/${file})
      file(CREATE_LINK ${header} ${links}/${file} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# vintrel_gui_headers(target [folder]): the widget headers in the folder's gui/ subfolder, included as
# "<folder name>/gui/x.h", seen only by the folder's widget target and what links it.
function(vintrel_gui_headers target)
  _vintrel_include_root("_gui" ${ARGN})
  if(NOT EXISTS ${root}/${name}/gui)
    file(MAKE_DIRECTORY ${root}/${name})
    file(CREATE_LINK ${folder}/gui ${root}/${name}/gui SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# Sets folder (the given one or the current source folder, absolute), its name, and root: the
# include root in the build tree for the folder's headers of the kind that suffix names.
macro(_vintrel_include_root suffix)
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(${ARGC} GREATER 1)
    set(folder ${ARGV1})
  endif()
  get_filename_component(folder ${folder} ABSOLUTE)
  get_filename_component(name ${folder} NAME)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
  string(REPLACE "/" "_" root "${relative}")
  string(REPLACE ".." "up" root "${root}")
  set(root ${CMAKE_BINARY_DIR}/include/${root}${suffix})
endmacro()
