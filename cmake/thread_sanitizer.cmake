# ZARN_TSAN builds everything with ThreadSanitizer (clang), for the tests whose code runs on several threads;
# scripts/test-threads.sh builds and runs those in a tree of their own.
option(ZARN_TSAN "Build with ThreadSanitizer (clang), for the tests of threaded code" OFF)
if(ZARN_TSAN)
  if(ZARN_SANITIZE OR ZARN_FUZZ)
    message(FATAL_ERROR "ThreadSanitizer cannot share a build with AddressSanitizer or the fuzz targets")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
