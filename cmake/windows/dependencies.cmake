# The Windows build's libraries: the prefix cross-built by cmake/windows/deps
# (CRAGMOOR_WIN_DEPS_PREFIX) and Debian's header-only packages, under the same
# target names the Linux build gets from pkg-config, so that the layers'
# link lines are the same on both systems.
set(CRAGMOOR_WIN_DEPS_PREFIX "" CACHE PATH "Prefix of the cross-built Windows libraries")
if(NOT EXISTS ${CRAGMOOR_WIN_DEPS_PREFIX}/lib/libglfw3.a)
  message(FATAL_ERROR "CRAGMOOR_WIN_DEPS_PREFIX (${CRAGMOOR_WIN_DEPS_PREFIX}) holds no cross-built libraries; "
                      "scripts/build-windows.sh builds them")
endif()
set(p ${CRAGMOOR_WIN_DEPS_PREFIX})

# Debian's header-only libraries, each through a folder of its own: adding
# /usr/include itself would put the host's C headers before MinGW's.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(folder nlohmann stb)
  if(NOT EXISTS ${host_headers}/${folder})
    file(CREATE_LINK /usr/include/${folder} ${host_headers}/${folder} SYMBOLIC)
  endif()
endforeach()

function(cragmoor_win_target name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  cmake_parse_arguments(T "" "" "INCLUDE;LINK;DEFINE" ${ARGN})
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${T_INCLUDE}"
                        INTERFACE_LINK_LIBRARIES "${T_LINK}" INTERFACE_COMPILE_DEFINITIONS "${T_DEFINE}")
endfunction()

find_package(Threads REQUIRED)
cragmoor_win_target(OpenGL::GL LINK opengl32)
cragmoor_win_target(PkgConfig::GLFW INCLUDE ${p}/include LINK ${p}/lib/libglfw3.a gdi32)
cragmoor_win_target(PkgConfig::EPOXY INCLUDE ${p}/include LINK ${p}/lib/libepoxy.a opengl32)
cragmoor_win_target(PkgConfig::OPENAL INCLUDE ${p}/include LINK ${p}/lib/libOpenAL32.dll.a)
cragmoor_win_target(PkgConfig::ENET INCLUDE ${p}/include LINK ${p}/lib/libenet.a ws2_32 winmm)
cragmoor_win_target(PkgConfig::DEFLATE INCLUDE ${p}/include LINK ${p}/lib/libdeflate.a)
cragmoor_win_target(PkgConfig::INIH)
cragmoor_win_target(PkgConfig::SNDFILE INCLUDE ${p}/include LINK ${p}/lib/libsndfile.dll.a)
# Debian builds stb's implementations into a library; here they are compiled once.
file(WRITE ${CMAKE_BINARY_DIR}/stb_implementation.c
     "#define STB_TRUETYPE_IMPLEMENTATION\n#include <stb_truetype.h>\n")
add_library(cragmoor_stb STATIC ${CMAKE_BINARY_DIR}/stb_implementation.c)
target_include_directories(cragmoor_stb PUBLIC ${host_headers}/stb)
cragmoor_win_target(PkgConfig::STB INCLUDE ${host_headers}/stb LINK cragmoor_stb)
cragmoor_win_target(nlohmann_json::nlohmann_json INCLUDE ${host_headers})
cragmoor_win_target(cragmoor_lodepng INCLUDE ${p}/include LINK ${p}/lib/liblodepng.a)
set(LODEPNG_LIBRARY cragmoor_lodepng)
set(ALSA_FOUND FALSE)

# The DLLs the programs load, copied beside them in the run folder.
set(CRAGMOOR_WIN_DLLS ${p}/bin/OpenAL32.dll ${p}/bin/libsndfile.dll)
file(COPY ${CRAGMOOR_WIN_DLLS} DESTINATION ${CRAGMOOR_RUN_DIR})

# One program file with its C and C++ runtimes inside: no runtime DLLs to ship.
add_link_options(-static)
# printf formats are checked by the Linux build; MinGW GCC checks them against
# the old system printf, not the C99 one the program uses.
add_compile_options(-Wno-format)
# GCC 12's std::string inlining warns of overlaps that cannot happen (GCC bug 105651).
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
# POSIX names MinGW has behind switches: M_PI, localtime_r, C99 printf.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX _USE_MATH_DEFINES __USE_MINGW_ANSI_STDIO=1
                        _POSIX_THREAD_SAFE_FUNCTIONS)
# What base's Windows files call: Winsock, the interface table, the shell.
set(CRAGMOOR_SYSTEM_LIBRARIES ws2_32 iphlpapi shell32)
