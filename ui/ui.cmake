# The page's build folder that the asset table is made from: the npm build
# when DV_BUILD_UI is on, else the small checked-in fallback page.
# Sets DV_DIST_DIR and DV_DIST_STAMP.
set(dv_ui ${PROJECT_SOURCE_DIR}/ui)
set(dv_logo ${dv_ui}/src/assets/dravolin.png)
if(DV_BUILD_UI)
  find_program(DV_NPM npm REQUIRED)
  if(NOT EXISTS ${dv_ui}/node_modules/.bin/vite)
    message(WARNING "ui/node_modules is missing: run scripts/setup (npm ci) before building the page, "
                    "or configure with -DDV_BUILD_UI=OFF for the fallback page")
  endif()
  set(DV_DIST_DIR ${PROJECT_BINARY_DIR}/dist)
  set(DV_DIST_STAMP ${PROJECT_BINARY_DIR}/dist.stamp)
  file(GLOB_RECURSE dv_ui_sources CONFIGURE_DEPENDS ${dv_ui}/src/*)
  add_custom_command(OUTPUT ${DV_DIST_STAMP}
    COMMAND ${DV_NPM} run build -- --outDir ${DV_DIST_DIR} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${DV_DIST_STAMP}
    WORKING_DIRECTORY ${dv_ui}
    DEPENDS ${dv_ui_sources} ${dv_ui}/index.html ${dv_ui}/package.json ${dv_ui}/package-lock.json
            ${dv_ui}/vite.config.ts ${dv_ui}/tsconfig.json
    COMMENT "Building the page with npm"
    VERBATIM)
else()
  set(DV_DIST_DIR ${PROJECT_BINARY_DIR}/dist-fallback)
  set(DV_DIST_STAMP ${PROJECT_BINARY_DIR}/dist-fallback.stamp)
  file(SHA256 ${dv_logo} dv_logo_hash)
  string(SUBSTRING ${dv_logo_hash} 0 8 dv_logo_hash)
  file(GLOB_RECURSE dv_fallback_sources CONFIGURE_DEPENDS ${dv_ui}/fallback/*)
  add_custom_command(OUTPUT ${DV_DIST_STAMP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${DV_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${dv_ui}/fallback ${DV_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${dv_logo} ${DV_DIST_DIR}/dravolin.png
    COMMAND ${CMAKE_COMMAND} -E copy ${dv_logo} ${DV_DIST_DIR}/assets/dravolin-${dv_logo_hash}.png
    COMMAND ${CMAKE_COMMAND} -E touch ${DV_DIST_STAMP}
    DEPENDS ${dv_fallback_sources} ${dv_logo}
    COMMENT "Copying the fallback page"
    VERBATIM)
endif()
