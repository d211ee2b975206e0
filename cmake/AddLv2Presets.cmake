# cmake -DBUNDLE=<QORB.lv2> -DPRESETS=<folder with presets.ttl and manifest-presets.ttl> -P AddLv2Presets.cmake
# Puts the factory presets into the bundle and lists them in its manifest, once, however often
# it runs.
file(READ "${BUNDLE}/manifest.ttl" manifest)
file(READ "${PRESETS}/manifest-presets.ttl" listing)
string(FIND "${manifest}" "# QORB's factory presets" at)
if(NOT at EQUAL -1)
    string(SUBSTRING "${manifest}" 0 ${at} manifest)
endif()
string(STRIP "${manifest}" manifest)
file(WRITE "${BUNDLE}/manifest.ttl" "${manifest}\n\n${listing}")
file(COPY_FILE "${PRESETS}/presets.ttl" "${BUNDLE}/presets.ttl")
