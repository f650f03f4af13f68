# MARVOLI_SANITIZER=thread|address selects a sanitizer build (clang or gcc).
set(MARVOLI_SANITIZER "" CACHE STRING "Sanitizer to build with: thread, address or empty")
if(MARVOLI_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(MARVOLI_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
