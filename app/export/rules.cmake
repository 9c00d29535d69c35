add_library(vintrel_export_rules STATIC ${CMAKE_CURRENT_LIST_DIR}/export_rules.h ${CMAKE_CURRENT_LIST_DIR}/export_rules.cpp)
vintrel_folder_headers(vintrel_export_rules ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vintrel_export_rules PUBLIC vintrel_diary_rules vintrel_common)
