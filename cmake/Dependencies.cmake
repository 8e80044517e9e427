# Every library the project uses. A missing one stops the configuration: nothing is built without it.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Test)
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(LIBPULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
# The language models of the distribution's package; TESSDATA_PREFIX overrides them at run time, as in Tesseract.
pkg_get_variable(TESSERACT_DATADIR tesseract datadir)
string(REGEX MATCH "^[0-9]+" TESSERACT_VERSION_MAJOR "${TESSERACT_VERSION}")
set_property(TARGET PkgConfig::TESSERACT APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS
             TOLVO_TESSDATA_DIR="${TESSERACT_DATADIR}/tesseract-ocr/${TESSERACT_VERSION_MAJOR}/tessdata")
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)

if(TOLVO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

# PDFium is loaded at run time; scripts/setup fetches a checked build of it.
set(PDFIUM_LIBRARY "$ENV{HOME}/.cache/tolvo_pdf/pdfium-7834/libpdfium.so" CACHE FILEPATH "The PDFium shared library")
if(NOT EXISTS ${PDFIUM_LIBRARY})
  message(FATAL_ERROR "PDFium not found at ${PDFIUM_LIBRARY}: run scripts/setup, or pass -DPDFIUM_LIBRARY=")
endif()

# Only core/pdf sees PDFium: it loads the library at run time from this path unless TOLVO_PDFIUM_LIBRARY names
# another build in the environment.
add_library(tolvo_pdfium INTERFACE)
target_compile_definitions(tolvo_pdfium INTERFACE TOLVO_PDFIUM_LIBRARY="${PDFIUM_LIBRARY}")
target_link_libraries(tolvo_pdfium INTERFACE ${CMAKE_DL_LIBS})
# qpdf 11 without the deprecated PointerHolder.
target_compile_definitions(PkgConfig::QPDF INTERFACE POINTERHOLDER_TRANSITION=4)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(PkgConfig::QPDF INTERFACE -include ${CMAKE_SOURCE_DIR}/cmake/QpdfClang.h)
endif()
