# Writes the page's service worker (sw.js) from its template: the version,
# the files it keeps, and a build name from the hash of those files.
#   cmake -DPAGE_DIR=DIR -DTEMPLATE=sw.js.in -DVERSION=X.Y.Z -DFILES=a,b,c -P service_worker.cmake
string(REPLACE "," ";" files "${FILES}")
set(hashes "")
set(quoted "")
foreach(file ${files})
  file(SHA256 ${PAGE_DIR}/${file} hash)
  string(APPEND hashes "${file} ${hash}\n")
  list(APPEND quoted "'${file}'")
endforeach()
string(SHA256 build "${hashes}")
string(SUBSTRING "${build}" 0 16 GRELVO_PAGE_BUILD)
set(GRELVO_VERSION ${VERSION})
list(JOIN quoted ", " GRELVO_PAGE_FILES)
configure_file(${TEMPLATE} ${PAGE_DIR}/sw.js @ONLY)
