# One interface target that every library, program and test links: language level, warnings
# and the optional sanitizers.
option(INUT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

add_library(project_options INTERFACE)
target_compile_features(project_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(project_options INTERFACE -Wall -Wextra -Wpedantic)
target_include_directories(project_options INTERFACE ${PROJECT_SOURCE_DIR})

if(INUT_SANITIZE)
  target_compile_options(project_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()

# Collects the sources of a layer folder; the layer's CMakeLists names the library.
function(inut_layer_sources out)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${ARGN})
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()
