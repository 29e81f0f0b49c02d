# Shared compile settings and the two helpers every area uses:
#   quill_add_library(<target> DIR <src dir> [DEPS ...])   one library from the .cpp files of a folder
#   quill_add_tests(<target> DIR <tests dir> DEPS ...)      one GoogleTest program from a tests folder
include(QuillPrecompiledHeaders)
add_library(quill_options INTERFACE)
target_compile_options(quill_options INTERFACE -Wall -Wextra -Wpedantic)
# Programs record only the shared libraries they use: OpenCV's face detector brings
# its module's own dependencies (dnn, calib3d, features2d, flann), which we never call.
target_link_options(quill_options INTERFACE LINKER:--as-needed)
# LLVM's lld links the large sanitizer programs in about a third of GNU ld's time.
option(QUILL_LLD "Link with lld when the compiler can use it" ON)
if(QUILL_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" QUILL_HAVE_LLD)
  if(QUILL_HAVE_LLD)
    target_link_options(quill_options INTERFACE -fuse-ld=lld)
  endif()
endif()
if(QUILL_WERROR)
  target_compile_options(quill_options INTERFACE -Werror)
endif()
if(QUILL_SANITIZE)
  target_compile_options(quill_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quill_options INTERFACE -fsanitize=address,undefined)
endif()
if(QUILL_LIBFUZZER)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUILL_LIBFUZZER needs clang (CMAKE_CXX_COMPILER=clang++-16)")
  endif()
  # Coverage for the fuzzer in every library; the targets link libFuzzer's main.
  # libstdc++ 12 hides <expected> from compilers announcing concepts below
  # 202002 (clang 16 says 201907 while supporting what <expected> needs).
  # No fused multiply-adds, as g++ in ISO mode: clang ignores the pixel loops'
  # optimize("fp-contract=off").
  target_compile_options(quill_options INTERFACE -fsanitize=fuzzer-no-link
    -D__cpp_concepts=202002L -Wno-macro-redefined -ffp-contract=off)
endif()
# QUILL_TEST_ENVIRONMENT: what every test (ctest) runs with beyond its own settings.
# Under ThreadSanitizer that is the suppressions file (tests/Support/tsan.supp), which
# leaves the libraries not built with it unchecked and nothing of ours; a program run
# by hand needs the same TSAN_OPTIONS.
set(QUILL_TEST_ENVIRONMENT "")
if(QUILL_TSAN)
  target_compile_options(quill_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(quill_options INTERFACE -fsanitize=thread)
  set(QUILL_TEST_ENVIRONMENT "TSAN_OPTIONS=suppressions='${PROJECT_SOURCE_DIR}/tests/Support/tsan.supp'")
endif()

# QUILL_UNITY compiles the files of each library and test program in batches of
# eight, one compiler run per batch: most of a file's compile time goes to loading
# the precompiled headers and the headers' inline code, which a batch pays once (a
# batch takes about a quarter of the processor time of its files one by one).
# Names local to a file (unnamed namespace, static) must then differ from those of
# the other files in its folder: in one batch, two such functions with different
# parameters silently become overloads of each other. Shared helpers belong in a
# header. A file with per-instruction-set functions (target or target_clones
# attributes, QUILL_CLONES) or a file-wide #pragma GCC is compiled on its own, as
# its macros and pragmas would reach the files after it; so is a file with its own
# compile definitions (CMake leaves those out). The test preset turns it on.
option(QUILL_UNITY "Compile the libraries and test programs in batches (unity build)" OFF)
function(quill_use_unity_build target)
  if(QUILL_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A type in an unnamed namespace (a test fixture, say) is used by the classes of
    # its own file only; in a batch GCC can't tell that and warns.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.cpp$")
        file(STRINGS "${source}" own REGEX "QUILL_CLONES|__attribute__\\(\\((target|optimize)|^#pragma GCC")
        if(own)
          set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endif()
    endforeach()
  endif()
endfunction()

function(quill_add_library target)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp" "${ARG_DIR}/*.h")
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  # A folder's main.cpp belongs to its program, not to the library.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    file(GLOB all CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp" "${ARG_DIR}/*.h")
    list(FILTER all EXCLUDE REGEX "/main\\.cpp$")
    add_library(${target} STATIC ${all})
    target_link_libraries(${target} PUBLIC quill_options ${ARG_DEPS})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    if(ARG_DIR MATCHES "^(Views|App)(/|$)")
      quill_use_precompiled_headers(${target} widgets)
    else()
      quill_use_precompiled_headers(${target} core)
    endif()
    quill_use_unity_build(${target})
  else()
    # An area with no sources yet still carries its dependencies for those above it.
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE quill_options ${ARG_DEPS})
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
  endif()
endfunction()

# Each test program runs as a few shards (GoogleTest's own sharding), one process
# per shard rather than one per test: under the sanitizers a process costs about
# a second to start, which was most of the suite's time. A program gets one shard
# per three test files, at most eight. Run a single test with the program itself
# and --gtest_filter. NO_LEAK_CHECK turns the leak checker off for a program whose
# model runtime threads make its exit-time scan crash (every test passed by then).
function(quill_add_tests target)
  cmake_parse_arguments(ARG "NO_LEAK_CHECK" "DIR" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  file(GLOB headers CONFIGURE_DEPENDS "${ARG_DIR}/*.h")
  add_executable(${target} ${sources} ${headers})
  target_link_libraries(${target} PRIVATE quill_testsupport ${ARG_DEPS})
  add_dependencies(${target} quillmarrow-decoder)  # thumbnails and file facts are read through it
  if(QUILL_SANITIZE)
    # Test code is cheap to run and costly to optimise under the sanitizers; the
    # libraries it exercises keep their optimisation.
    target_compile_options(${target} PRIVATE -O0)
  endif()
  quill_use_precompiled_headers(${target} tests)
  quill_use_unity_build(${target})
  list(LENGTH sources file_count)
  math(EXPR shards "(${file_count} + 2) / 3")
  if(shards GREATER 8)
    set(shards 8)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(name "${target}")
    if(shards GREATER 1)
      set(name "${target}/${index}")
    endif()
    set(environment "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
    list(APPEND environment ${QUILL_TEST_ENVIRONMENT})
    if(ARG_NO_LEAK_CHECK)
      list(APPEND environment "ASAN_OPTIONS=detect_leaks=0")
    endif()
    add_test(NAME ${name} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 1200)
  endforeach()
endfunction()
