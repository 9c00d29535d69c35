add_library(vintrel_common_text STATIC
  ${CMAKE_CURRENT_LIST_DIR}/notifier.h ${CMAKE_CURRENT_LIST_DIR}/notifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/textcodec.h ${CMAKE_CURRENT_LIST_DIR}/textcodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_util.h ${CMAKE_CURRENT_LIST_DIR}/text_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/programfolder.h ${CMAKE_CURRENT_LIST_DIR}/programfolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.h ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/safe_save.h ${CMAKE_CURRENT_LIST_DIR}/safe_save.cpp
  ${CMAKE_CURRENT_LIST_DIR}/private_file.h ${CMAKE_CURRENT_LIST_DIR}/private_file.cpp)
vintrel_folder_headers(vintrel_common_text ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vintrel_common_text PUBLIC Qt6::Core vintrel_flags)
