# Compiler settings shared by every target.

find_program(TOLVO_CCACHE ccache)
if(TOLVO_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TOLVO_CCACHE})
endif()

# A fast linker keeps the edit-test loop short.
find_program(TOLVO_MOLD mold)
find_program(TOLVO_LLD ld.lld)
if(TOLVO_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(TOLVO_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Doubles are hashed into stored objects, so contraction into fused multiply-adds would change stored bytes.
add_compile_options(-ffp-contract=off -fno-fast-math)
add_compile_options(-Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wshadow=local)
endif()
if(TOLVO_WERROR)
  add_compile_options(-Werror)
endif()

if(TOLVO_SANITIZE)
  add_compile_options(-fsanitize=${TOLVO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TOLVO_SANITIZE})
  add_compile_definitions(TOLVO_SANITIZED=1)
endif()

# Fuzz targets (clang only): everything is instrumented for coverage; only the targets link libFuzzer's main.
if(TOLVO_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (the preset fuzz uses clang++-16)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
