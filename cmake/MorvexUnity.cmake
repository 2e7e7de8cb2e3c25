# morvex_unity(target): with MORVEX_UNITY, the target's sources compile in
# batches of MORVEX_UNITY_BATCH (CMake's unity build), so the shared headers
# are parsed once a batch instead of once a file.
#
# A batch is one translation unit: two sources that each define a file-local
# helper or constant of the same name (in an anonymous namespace) cannot
# share one, so such helpers live in shared headers or have names of their
# own. The sources below compile on their own: in a batch, GCC 12 inlines
# formats/CvQFileLWO.cpp far enough to report a false overflow in the
# standard library's vector insert.
set(MORVEX_UNITY_ALONE
  formats/CvQFileLWO.cpp
)

function(morvex_unity target)
  if(NOT MORVEX_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MORVEX_UNITY_BATCH})
  list(TRANSFORM MORVEX_UNITY_ALONE PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE alone)
  set_source_files_properties(${alone} DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
