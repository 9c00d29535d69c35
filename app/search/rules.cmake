add_library(vintrel_search_rules STATIC ${CMAKE_CURRENT_LIST_DIR}/search_rules.h ${CMAKE_CURRENT_LIST_DIR}/search_rules.cpp)
vintrel_folder_headers(vintrel_search_rules ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vintrel_search_rules PUBLIC vintrel_common)
