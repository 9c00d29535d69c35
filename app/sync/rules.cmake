# Included by the store (its connections stamp versions) and by the sync folder: made once.
if(TARGET vintrel_sync_rules)
  return()
endif()
add_library(vintrel_sync_rules STATIC ${CMAKE_CURRENT_LIST_DIR}/sync_rules.h ${CMAKE_CURRENT_LIST_DIR}/sync_rules.cpp
            ${CMAKE_CURRENT_LIST_DIR}/hlc.h ${CMAKE_CURRENT_LIST_DIR}/hlc.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sync_record.h ${CMAKE_CURRENT_LIST_DIR}/sync_record.cpp)
vintrel_folder_headers(vintrel_sync_rules ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vintrel_sync_rules PUBLIC Qt6::Core)
