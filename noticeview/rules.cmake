add_library(vintrel_notice_text STATIC ${CMAKE_CURRENT_LIST_DIR}/notice.h ${CMAKE_CURRENT_LIST_DIR}/notice.cpp)
vintrel_folder_headers(vintrel_notice_text ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vintrel_notice_text PUBLIC Qt6::Core vintrel_flags)
