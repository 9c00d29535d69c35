# One place for the flags every target of ours builds with.
add_library(vintrel_flags INTERFACE)
target_compile_options(vintrel_flags INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic>
  $<$<CXX_COMPILER_ID:MSVC>:/W4 /utf-8>)
target_compile_definitions(vintrel_flags INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER)

# The codec build of SQLite, with its header found before any plain sqlite3.h.
add_library(vintrel_sqlcipher INTERFACE)
target_compile_definitions(vintrel_sqlcipher INTERFACE SQLITE_HAS_CODEC)
target_include_directories(vintrel_sqlcipher BEFORE INTERFACE ${SQLCIPHER_INCLUDE_DIRS})
target_link_libraries(vintrel_sqlcipher INTERFACE PkgConfig::SQLCIPHER OpenSSL::Crypto)
