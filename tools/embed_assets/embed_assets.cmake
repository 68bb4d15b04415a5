# The build tool that turns the page's build folder into the asset table.
if(NOT TARGET dv_embed_assets)
  add_executable(dv_embed_assets ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(dv_embed_assets PRIVATE dv_flags PkgConfig::BROTLI)
endif()
