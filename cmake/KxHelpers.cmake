# Collect every source file below DIR (recursively) into OUT.
function(kx_glob_sources OUT DIR)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${DIR}/*.cpp" "${DIR}/*.c")
  set(${OUT} ${_srcs} PARENT_SCOPE)
endfunction()

# Under the sanitizers the tests' own sources compile at -O0: their
# instrumented test bodies take most of the tree's compile time (about half
# as much at -O0 as at -O1), and the work they run lies mostly in the
# decoder, toolkit and support library, which keep the tree's level.
function(kx_test_optimisation TARGET)
  if(KX_SANITIZE)
    target_compile_options(${TARGET} PRIVATE -O0)
  endif()
endfunction()

# One test executable per directory under tests/: every *_test.cpp of that
# directory goes into test_<name>, linked with the given libraries. Every
# test executable is a dependency of the target kx_tests; with
# KX_TESTS_IN_ALL off, only that target builds them.
# A build without the PNG and JPEG codecs leaves out the tests of image files
# (image_io_test.cpp, png_read_test.cpp).
function(kx_add_test_dir NAME DIR)
  file(GLOB _srcs CONFIGURE_DEPENDS "${DIR}/*_test.cpp" "${DIR}/*_support.cpp")
  if(NOT KX_IMAGE_CODECS)
    list(FILTER _srcs EXCLUDE REGEX "/(image_io|png_read)_test\\.cpp$")
  endif()
  # Lock codes and signatures are made with LibTomCrypt (kx_test_lock,
  # kxsign): without it those tests stay out.
  if(NOT KX_CRYPTO)
    list(FILTER _srcs EXCLUDE REGEX "/(lock|config_code|kxsign)_test\\.cpp$")
  endif()
  if(NOT _srcs)
    return()
  endif()
  add_executable(test_${NAME} ${_srcs})
  if(NOT KX_TESTS_IN_ALL)
    set_target_properties(test_${NAME} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
  add_dependencies(kx_tests test_${NAME})
  target_link_libraries(test_${NAME} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_${NAME} PRIVATE KX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(TARGET kx_test_pch)
    target_precompile_headers(test_${NAME} REUSE_FROM kx_test_pch)
  endif()
  kx_test_optimisation(test_${NAME})
  gtest_discover_tests(test_${NAME} DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "KX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
