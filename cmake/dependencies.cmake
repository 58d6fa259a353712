# Every dependency is a Debian package; most are found through pkg-config.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)

# LodePNG ships no .pc file.
find_path(LODEPNG_INCLUDE_DIR lodepng.h REQUIRED)
find_library(LODEPNG_LIBRARY lodepng REQUIRED)
add_library(gh_lodepng INTERFACE)
target_include_directories(gh_lodepng INTERFACE ${LODEPNG_INCLUDE_DIR})
target_link_libraries(gh_lodepng INTERFACE ${LODEPNG_LIBRARY})
add_library(gh::lodepng ALIAS gh_lodepng)

add_library(gh_core_deps INTERFACE)
target_link_libraries(gh_core_deps INTERFACE
  PkgConfig::ENET PkgConfig::DEFLATE PkgConfig::INIH PkgConfig::CURL PkgConfig::CJSON
  PkgConfig::SNDFILE PkgConfig::STB gh::lodepng Threads::Threads)
add_library(gh::core_deps ALIAS gh_core_deps)

if(GRAVELHORN_CLIENT)
  pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
  pkg_check_modules(GLEW REQUIRED IMPORTED_TARGET glew)
  pkg_check_modules(GL REQUIRED IMPORTED_TARGET gl)
  pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
  add_library(gh_platform_deps INTERFACE)
  target_link_libraries(gh_platform_deps INTERFACE PkgConfig::GLFW PkgConfig::GLEW PkgConfig::GL PkgConfig::OPENAL)
  add_library(gh::platform_deps ALIAS gh_platform_deps)
endif()
