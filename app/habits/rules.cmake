add_library(vintrel_habits_rules STATIC ${CMAKE_CURRENT_LIST_DIR}/habit_rules.h ${CMAKE_CURRENT_LIST_DIR}/habit_rules.cpp)
vintrel_folder_headers(vintrel_habits_rules ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vintrel_habits_rules PUBLIC vintrel_common)
