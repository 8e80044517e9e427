# cmake -DBUILD_TREE=... -DCONSUMER=... -DWORK=... -DLIBDIR=... -DGENERATOR=... -DCOMPILER=... [-DFLAGS=...]
#       -P InstallPackage.cmake
#
# Installs BUILD_TREE into WORK/prefix, builds the program in CONSUMER against the package found there, and runs
# it. Every step must succeed; the program checks its own result.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}\nfailed (${status}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

run(${CMAKE_COMMAND} --install ${BUILD_TREE} --prefix ${prefix})
foreach(installed ${LIBDIR}/libtolvo_pdf.so ${LIBDIR}/tolvo_pdf/libpdfium.so include/tolvo_pdf/library/tolvo_pdf.h
                  include/tolvo_pdf/core/pdf/Document.h ${LIBDIR}/cmake/tolvo_pdf/tolvo_pdfConfig.cmake)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "the install lacks ${installed}")
  endif()
endforeach()
if(EXISTS ${prefix}/include/tolvo_pdf/core/pdf/structure)
  message(FATAL_ERROR "the install holds headers that need qpdf's")
endif()

# Only the prefix is searched: the program must not find anything of the build tree.
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/build -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${COMPILER}
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=${FLAGS}" -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${WORK}/build)
run(${WORK}/build/annotate ${WORK} ${prefix}/${LIBDIR}/tolvo_pdf)
if(NOT output MATCHES "annotated")
  message(FATAL_ERROR "the program did not annotate: ${output}")
endif()
