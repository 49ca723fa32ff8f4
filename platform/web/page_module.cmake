# Copies one ES module of the PNG library into the page, its imports of
# the other libraries by their package names ('fflate', 'iobuffer') turned
# into paths relative to where it is placed: the page's workers, where
# the module runs, have no import map to resolve package names.
#   cmake -DFROM=module.js -DTO=DIR/fast-png/x.js -DPLACED=fast-png/x.js -P page_module.cmake
file(READ ${FROM} module)
string(REGEX MATCHALL "/" slashes "${PLACED}")
list(LENGTH slashes depth)
string(REPEAT "../" ${depth} up)
if(up STREQUAL "")
  set(up "./")
endif()
foreach(quote "'" "\"")
  string(REPLACE "from ${quote}fflate${quote}" "from '${up}fflate.mjs'" module "${module}")
  string(REPLACE "from ${quote}iobuffer${quote}" "from '${up}iobuffer/iobuffer.js'" module "${module}")
endforeach()
file(WRITE ${TO} "${module}")
