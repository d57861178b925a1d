# GNU MPFR, the reference the tests and fuzz targets hold the extended reals
# against: the library `mpfr_reference` (tests/mpfr_reference.*), where MPFR
# is found. Sets SUBSEQGEN_MPFR_FOUND.
include_guard(GLOBAL)

find_path(MPFR_INCLUDE_DIR mpfr.h)
find_library(MPFR_LIBRARY mpfr)
find_library(GMP_LIBRARY gmp)
if(MPFR_INCLUDE_DIR AND MPFR_LIBRARY AND GMP_LIBRARY)
  set(SUBSEQGEN_MPFR_FOUND TRUE)
  add_library(mpfr_reference STATIC ${PROJECT_SOURCE_DIR}/tests/mpfr_reference.cpp)
  target_include_directories(mpfr_reference PUBLIC ${PROJECT_SOURCE_DIR} ${MPFR_INCLUDE_DIR})
  target_link_libraries(mpfr_reference PUBLIC ${MPFR_LIBRARY} ${GMP_LIBRARY})
else()
  set(SUBSEQGEN_MPFR_FOUND FALSE)
endif()

# The software unit against the x87 and MPFR, where the processor has an x87.
if(SUBSEQGEN_MPFR_FOUND AND SUBSEQGEN_EXTENDED STREQUAL "X87")
  add_library(unit_comparison STATIC ${PROJECT_SOURCE_DIR}/tests/unit_comparison.cpp)
  target_link_libraries(unit_comparison PUBLIC mpfr_reference subseqgen_softfloat subseqgen_core)
endif()
