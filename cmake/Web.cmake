# The browser build (emcmake cmake ... -DREELWICK_WEB_PREFIX=PREFIX; scripts/web does it).
# The third-party libraries are static WebAssembly builds of Debian's own sources
# under PREFIX (scripts/web-deps); each gets the imported target name the desktop
# build's pkg-config and find modules give it, so the layers' CMakeLists stay as
# they are. EGL and GL ES 3 are emscripten's, on WebGL 2; there is no libcurl
# (web requests go through the page's fetch), SDL or X11.
set(REELWICK_WEB_PREFIX "" CACHE PATH "The prefix scripts/web-deps built the third-party libraries into")
if(NOT IS_DIRECTORY "${REELWICK_WEB_PREFIX}/lib")
  message(FATAL_ERROR "REELWICK_WEB_PREFIX must name the prefix scripts/web-deps built (got '${REELWICK_WEB_PREFIX}')")
endif()

# Libraries, not shared objects: reelwick_library() makes them STATIC here and the
# web host links each whole, so the registrations beside every class stay.
set(REELWICK_STATIC ON)

# C++ exceptions are part of the library's error model: catching them stays on.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# One imported target per library, found only under the prefix.
function(reelwick_web_library target header)
  cmake_parse_arguments(arg "" "" "LIBS;INCLUDES" ${ARGN})
  set(dirs "")
  foreach(sub "" ${arg_INCLUDES})
    list(APPEND dirs ${REELWICK_WEB_PREFIX}/include${sub})
  endforeach()
  if(NOT EXISTS ${REELWICK_WEB_PREFIX}/include/${header})
    message(FATAL_ERROR "${target}: ${header} is missing under ${REELWICK_WEB_PREFIX}/include")
  endif()
  set(files "")
  foreach(lib ${arg_LIBS})
    set(file ${REELWICK_WEB_PREFIX}/lib/lib${lib}.a)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${target}: ${file} is missing")
    endif()
    list(APPEND files ${file})
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${dirs}" INTERFACE_LINK_LIBRARIES "${files}")
endfunction()

reelwick_web_library(PkgConfig::LUA lua5.3/lua.h LIBS lua INCLUDES /lua5.3)
reelwick_web_library(PkgConfig::PNG png.h LIBS png z)
reelwick_web_library(PkgConfig::FREETYPE freetype2/ft2build.h LIBS freetype png z INCLUDES /freetype2)
reelwick_web_library(PkgConfig::LIBZIP zip.h LIBS zip z)
reelwick_web_library(PkgConfig::VORBISFILE vorbis/vorbisfile.h LIBS vorbisfile vorbis ogg)
reelwick_web_library(PkgConfig::SOXR soxr.h LIBS soxr)
reelwick_web_library(OpenSSL::Crypto openssl/evp.h LIBS crypto)

# emscripten's EGL and GL ES 3 on WebGL 2.
add_library(PkgConfig::EGL INTERFACE IMPORTED GLOBAL)
add_library(PkgConfig::GLES INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::GLES PROPERTIES INTERFACE_LINK_OPTIONS "-sUSE_WEBGL2=1;-sFULL_ES3=1;-sMIN_WEBGL_VERSION=2")

# RapidJSON is headers only: the desktop's, copied beside the build so that no
# other header of the desktop's include folder is seen.
find_path(host_rapidjson rapidjson/document.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${host_rapidjson}/rapidjson DESTINATION ${PROJECT_BINARY_DIR}/web-include)
set(RAPIDJSON_INCLUDE ${PROJECT_BINARY_DIR}/web-include)
