# MARVOLI_SANITIZER=thread|address|fuzzer selects a sanitizer build.
#   thread, address: clang or gcc.
#   fuzzer: clang only; every target gets address and undefined-behaviour checks plus libFuzzer's
#   coverage, and the fuzz targets in tests/fuzz are added (see marvoli_add_fuzzer).
set(MARVOLI_SANITIZER "" CACHE STRING "Sanitizer to build with: thread, address, fuzzer or empty")

# clang only: files of the framework whose own undefined behaviour is not reported (see the list).
# The compiler reads the list from a copy named by its checksum: ccache does not read the list, so
# a new name is what makes it build again with a changed one.
set(marvoli_sanitizer_ignorelist "")
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(marvoli_ignorelist_file "${CMAKE_CURRENT_LIST_DIR}/sanitizer-ignorelist.txt")
    file(MD5 "${marvoli_ignorelist_file}" marvoli_ignorelist_md5)
    set(marvoli_ignorelist_copy "${CMAKE_BINARY_DIR}/sanitizer-ignorelist-${marvoli_ignorelist_md5}.txt")
    configure_file("${marvoli_ignorelist_file}" "${marvoli_ignorelist_copy}" COPYONLY)
    # Named relative to the build folder, where Ninja runs every compile: an absolute path would
    # differ between clones and make every compile miss the cache in another one.
    if(CMAKE_GENERATOR MATCHES "Ninja")
        set(marvoli_sanitizer_ignorelist "-fsanitize-ignorelist=sanitizer-ignorelist-${marvoli_ignorelist_md5}.txt")
    else()
        set(marvoli_sanitizer_ignorelist "-fsanitize-ignorelist=${marvoli_ignorelist_copy}")
    endif()
endif()
if(MARVOLI_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(MARVOLI_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                        ${marvoli_sanitizer_ignorelist})
    add_link_options(-fsanitize=address,undefined)
elseif(MARVOLI_SANITIZER STREQUAL "fuzzer")
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "MARVOLI_SANITIZER=fuzzer needs clang (configure with CC=clang CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                        ${marvoli_sanitizer_ignorelist})
    add_link_options(-fsanitize=address,undefined)
endif()
