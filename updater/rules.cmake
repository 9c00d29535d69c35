add_library(vintrel_update_list STATIC ${CMAKE_CURRENT_LIST_DIR}/update_list.h ${CMAKE_CURRENT_LIST_DIR}/update_list.cpp)
vintrel_folder_headers(vintrel_update_list ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vintrel_update_list PUBLIC vintrel_common_text)
