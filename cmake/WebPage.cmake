# The page: brakka3d.js, .wasm and .data (the packages, the fonts and their
# fonts.conf, preloaded into /data) and our own index.html, in the build folder.
set(page_dir ${CMAKE_BINARY_DIR})
set(fonts_dir ${CMAKE_BINARY_DIR}/fonts)
# Courier New (the statistics) is Liberation Mono by fontconfig's metric
# aliases; Liberation Sans stands in for the rest.
set(font_files
  /usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf
  /usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf
  /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf
  /usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf
  /usr/share/fontconfig/conf.avail/30-metric-aliases.conf)
file(MAKE_DIRECTORY ${fonts_dir})
file(COPY ${font_files} DESTINATION ${fonts_dir})
configure_file(${PROJECT_SOURCE_DIR}/web/fonts.conf ${fonts_dir}/fonts.conf COPYONLY)

add_executable(brakka3d app/web_main.cpp)
target_link_libraries(brakka3d PRIVATE game_app platform_gfx_gl)
set_target_properties(brakka3d PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${page_dir} SUFFIX ".js")
target_link_options(brakka3d PRIVATE
  "SHELL:--preload-file ${BRAKKA_WEB_DATA}/dados.zpf@/data/dados.zpf"
  "SHELL:--preload-file ${BRAKKA_WEB_DATA}/skybox6.zpf@/data/skybox6.zpf"
  "SHELL:--preload-file ${fonts_dir}@/data/fonts")
set_property(TARGET brakka3d APPEND PROPERTY LINK_DEPENDS
  ${BRAKKA_WEB_DATA}/dados.zpf ${BRAKKA_WEB_DATA}/skybox6.zpf)
configure_file(${PROJECT_SOURCE_DIR}/web/index.html ${page_dir}/index.html COPYONLY)
