add_library(vintrel_microblog_rules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/api_transport.h ${CMAKE_CURRENT_LIST_DIR}/api_transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/composition.h ${CMAKE_CURRENT_LIST_DIR}/composition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replies.h ${CMAKE_CURRENT_LIST_DIR}/replies.cpp)
vintrel_folder_headers(vintrel_microblog_rules ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vintrel_microblog_rules PUBLIC vintrel_common)
