# Collect every source file below DIR (recursively) into OUT.
function(kx_glob_sources OUT DIR)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${DIR}/*.cpp" "${DIR}/*.c")
  set(${OUT} ${_srcs} PARENT_SCOPE)
endfunction()

# One test executable per directory under tests/: every *_test.cpp of that
# directory goes into test_<name>, linked with the given libraries.
# A build without the PNG and JPEG codecs leaves out the tests of image files.
function(kx_add_test_dir NAME DIR)
  file(GLOB _srcs CONFIGURE_DEPENDS "${DIR}/*_test.cpp" "${DIR}/*_support.cpp")
  if(NOT KX_IMAGE_CODECS)
    list(FILTER _srcs EXCLUDE REGEX "/image_io_test\\.cpp$")
  endif()
  if(NOT _srcs)
    return()
  endif()
  add_executable(test_${NAME} ${_srcs})
  target_link_libraries(test_${NAME} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_${NAME} PRIVATE KX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(test_${NAME} DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "KX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
