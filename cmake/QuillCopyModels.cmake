# Run at build time (cmake -P): copies the models scripts/fetch-models provisioned in
# MODELS_DIR into the build's resources folder DEST_DIR (<build>/share/quillmarrow, where
# the program in <build>/src looks), and removes copies whose source is gone. Nothing to
# copy is not an error: the program then works without those models.
cmake_minimum_required(VERSION 3.21)
file(GLOB models RELATIVE "${MODELS_DIR}" "${MODELS_DIR}/*.onnx" "${MODELS_DIR}/*.json" "${MODELS_DIR}/licenses/*.txt")
file(GLOB present RELATIVE "${DEST_DIR}" "${DEST_DIR}/*.onnx" "${DEST_DIR}/*.json" "${DEST_DIR}/licenses/*.txt")
foreach(f IN LISTS present)
  if(NOT f IN_LIST models)
    file(REMOVE "${DEST_DIR}/${f}")
  endif()
endforeach()
file(MAKE_DIRECTORY "${DEST_DIR}/licenses")
foreach(f IN LISTS models)
  file(COPY_FILE "${MODELS_DIR}/${f}" "${DEST_DIR}/${f}" ONLY_IF_DIFFERENT)
endforeach()
