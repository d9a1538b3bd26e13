# Helpers for the targets of the project: layer include roots, unity batches, precompiled headers.

# The public include root of a layer: a folder in the build tree holding one link, <layer> -> src/<layer>.
# A target sees the roots of the layers it links, so "game/..." is not found from the engine.
function(vael_layer_include_root target layer)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${layer})
  if(NOT EXISTS ${root}/${layer})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer} ${root}/${layer} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# Headers worth compiling once per target: the heavy standard ones everything uses, and GoogleTest.
set(VAEL_PCH_STD <algorithm> <array> <cstdint> <cstring> <filesystem> <functional> <map> <memory>
  <mutex> <optional> <string> <string_view> <unordered_map> <vector>)
set(VAEL_PCH_TEST ${VAEL_PCH_STD} <gtest/gtest.h> <gmock/gmock.h>)

# Unity batches and precompiled headers for one target of ours. A source opts out of the unity batch
# with a line "// vael: no-unity" near its top (file-local names that clash with a neighbour's).
function(vael_target_defaults target)
  set(options TEST)
  cmake_parse_arguments(ARG "${options}" "" "" ${ARGN})
  if(VAEL_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${VAEL_UNITY_BATCH})
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      get_filename_component(path ${source} ABSOLUTE)
      file(STRINGS ${path} marker REGEX "^// vael: no-unity" LIMIT_COUNT 1)
      if(marker)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  if(VAEL_PCH)
    if(ARG_TEST)
      target_precompile_headers(${target} PRIVATE ${VAEL_PCH_TEST})
    else()
      target_precompile_headers(${target} PRIVATE ${VAEL_PCH_STD})
    endif()
  endif()
endfunction()
