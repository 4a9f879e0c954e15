# Every third-party library comes from Debian's packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SDL2 REQUIRED)
find_package(box2d REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json REQUIRED)
if(ZARN_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ZARN_BENCH)
  find_package(benchmark REQUIRED)
endif()

pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
pkg_check_modules(JANSSON REQUIRED IMPORTED_TARGET jansson)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(SIMPLEINI REQUIRED IMPORTED_TARGET simpleini)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(THEORA REQUIRED IMPORTED_TARGET theoradec)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbis)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
# The bank writer encodes the sample sounds.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
if(ZARN_TESTS)
  # Tests encode their own movies.
  pkg_check_modules(THEORAENC REQUIRED IMPORTED_TARGET theoraenc)
endif()
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libcrypto)

# LPeg ships only as a static archive built against Lua 5.4.
add_library(zarn_lpeg STATIC IMPORTED)
set_target_properties(zarn_lpeg PROPERTIES
  IMPORTED_LOCATION /usr/lib/x86_64-linux-gnu/liblua5.4-lpeg.a
  INTERFACE_LINK_LIBRARIES PkgConfig::LUA)

# Header-only libraries.
add_library(zarn_rapidxml INTERFACE)
target_include_directories(zarn_rapidxml SYSTEM INTERFACE /usr/include/rapidxml)
add_library(zarn_stb INTERFACE)
target_include_directories(zarn_stb SYSTEM INTERFACE /usr/include/stb)
