# Fails when a source file of a layer includes a header of a layer it must not reach.
#   cmake -DDIR=<folder> -DFORBIDDEN="serial;window" -DSTAMP=<file> -P layer_includes.cmake
file(GLOB sources "${DIR}/*.h" "${DIR}/*.cpp")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    foreach(layer IN LISTS FORBIDDEN)
      if(line MATCHES "[\"<]${layer}/")
        message(FATAL_ERROR "${source}: '${line}' reaches the layer ${layer}/, which this one must not use")
      endif()
    endforeach()
  endforeach()
endforeach()
file(TOUCH "${STAMP}")
