add_library(vintrel_insight_rules STATIC ${CMAKE_CURRENT_LIST_DIR}/insight_rules.h ${CMAKE_CURRENT_LIST_DIR}/insight_rules.cpp)
vintrel_folder_headers(vintrel_insight_rules ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vintrel_insight_rules PUBLIC Qt6::Core vintrel_flags)
