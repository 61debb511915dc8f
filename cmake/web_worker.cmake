# Writes the site's service worker (packaging/web/service-worker.js) into a
# laid-out site, listing every other file of the site with its SHA-256:
#   cmake -DSITE=FOLDER -DTEMPLATE=packaging/web/service-worker.js -P cmake/web_worker.cmake
# The version, which names the worker's cache, is a hash of that list, so a
# site whose files are the same gets the same worker byte for byte, and a
# change to any file gives a new version that fetches that file alone.
# cmake/web.cmake runs it as the site is laid out; the browser tests run it
# on a copy of the site with a file changed, as a new version would be.
cmake_minimum_required(VERSION 3.16)
if(NOT IS_DIRECTORY "${SITE}" OR NOT EXISTS "${TEMPLATE}")
  message(FATAL_ERROR "web_worker.cmake: give SITE (a laid-out site) and TEMPLATE (the worker's source)")
endif()

set(WORKER service-worker.js)
file(GLOB names LIST_DIRECTORIES false RELATIVE "${SITE}" "${SITE}/*")
list(REMOVE_ITEM names ${WORKER})
# The packed themes are a fast line's shortcut to the first map: with no
# network the page paints, so the copy does without them.
list(FILTER names EXCLUDE REGEX "\\.tar\\.gz$")
# By the bytes of the names, whatever the machine's locale.
list(SORT names COMPARE STRING)
set(VELKOR_FILES "")
set(listed "")
foreach(name ${names})
  file(SHA256 "${SITE}/${name}" hash)
  string(APPEND VELKOR_FILES "  '${name}': '${hash}',\n")
  string(APPEND listed "${name} ${hash}\n")
endforeach()
string(SHA256 version "${listed}")
string(SUBSTRING "${version}" 0 16 VELKOR_SITE_VERSION)
configure_file("${TEMPLATE}" "${SITE}/${WORKER}" @ONLY NEWLINE_STYLE UNIX)
