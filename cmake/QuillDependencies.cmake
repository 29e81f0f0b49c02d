# Third-party libraries, each found once for the whole tree.
find_package(Qt6 6.2 REQUIRED COMPONENTS Core Gui Widgets Svg Network Concurrent DBus Test)
find_package(QCoro6 REQUIRED COMPONENTS Core)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs objdetect)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)  # SHA-256 of model downloads (uses the CPU's SHA instructions)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

# ONNX Runtime: a system installation first, else the copy scripts/fetch-onnxruntime provisions.
set(QUILL_DEPS_DIR "$ENV{HOME}/.cache/quillmarrow-deps" CACHE PATH "Where fetched dependencies live")
find_path(ONNXRUNTIME_INCLUDE_DIR onnxruntime_cxx_api.h
  PATH_SUFFIXES onnxruntime onnxruntime/core/session
  HINTS "${QUILL_DEPS_DIR}/onnxruntime-1.29.0/include")
find_library(ONNXRUNTIME_LIBRARY onnxruntime
  HINTS "${QUILL_DEPS_DIR}/onnxruntime-1.29.0/lib")
if(ONNXRUNTIME_INCLUDE_DIR AND ONNXRUNTIME_LIBRARY)
  add_library(onnxruntime::onnxruntime SHARED IMPORTED GLOBAL)
  set_target_properties(onnxruntime::onnxruntime PROPERTIES
    IMPORTED_LOCATION "${ONNXRUNTIME_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ONNXRUNTIME_INCLUDE_DIR}")
  set(QUILL_HAVE_ONNXRUNTIME ON)
  message(STATUS "ONNX Runtime: ${ONNXRUNTIME_LIBRARY}")
else()
  message(FATAL_ERROR "ONNX Runtime not found: run scripts/install-deps")
endif()
find_package(libheif REQUIRED)
find_package(exiv2 REQUIRED)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(LIBWEBP REQUIRED IMPORTED_TARGET libwebp)
# Camera RAW files; the thread-safe build (its pkg-config file also names OpenMP and lcms2).
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw_r)
# The HEVC and AV1 decoders libheif uses, called directly where a picture's units are measured.
pkg_check_modules(LIBDE265 REQUIRED IMPORTED_TARGET libde265)
pkg_check_modules(DAV1D REQUIRED IMPORTED_TARGET dav1d)
# Locale date and time styles (medium dates) that QLocale does not offer.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-i18n icu-uc)
