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
# Each folder gets an include root of its own in the build tree that holds only a link to it, so a
# target sees the headers of the targets it links and no others: an include of a layer above
# fails to compile instead of growing a cycle.
function(vintrel_folder_headers target)
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARGC GREATER 1)
    set(folder ${ARGV1})
  endif()
  get_filename_component(folder ${folder} ABSOLUTE)
  get_filename_component(name ${folder} NAME)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
  string(REPLACE "/" "_" root "${relative}")
  string(REPLACE ".." "up" root "${root}")
  set(root ${CMAKE_BINARY_DIR}/include/${root})
  if(NOT EXISTS ${root}/${name})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
