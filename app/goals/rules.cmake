add_library(vintrel_goals_rules STATIC ${CMAKE_CURRENT_LIST_DIR}/goal_model.h ${CMAKE_CURRENT_LIST_DIR}/goal_model.cpp)
vintrel_folder_headers(vintrel_goals_rules ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vintrel_goals_rules PUBLIC vintrel_common)
