add_library(vintrel_diary_rules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/diary_items.h ${CMAKE_CURRENT_LIST_DIR}/diary_items.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diary_rules.h ${CMAKE_CURRENT_LIST_DIR}/diary_rules.cpp)
vintrel_folder_headers(vintrel_diary_rules ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vintrel_diary_rules PUBLIC vintrel_habits_rules vintrel_common)
