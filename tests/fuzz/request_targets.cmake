# libFuzzer targets for the script interface (request_fuzz) and the mem: URL
# split (mem_url_fuzz). As for mkfile_fuzz, every library the inputs reach is
# compiled again into a "_fuzzed" copy with the fuzzer's instrumentation, so
# that coverage guides the mutations through the dispatcher, the query and
# the URL split and the sanitizers check their memory accesses; the normal
# libraries stay uninstrumented for everything else.
set(REQUEST_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
set(REQUEST_FUZZ_LIB_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)

# Makes LIBRARY_fuzzed, and the same for every library of ours it links,
# recursively; a copy another fuzz target already made is shared. Imported
# and interface libraries (jsoncpp, the platform headers) are linked as they are.
function(request_fuzz_instrumented_copy library)
  if(TARGET ${library}_fuzzed)
    return()
  endif()
  get_target_property(library_dir ${library} SOURCE_DIR)
  get_target_property(library_sources ${library} SOURCES)
  set(sources)
  foreach(source IN LISTS library_sources)
    if(IS_ABSOLUTE ${source})
      list(APPEND sources ${source})
    else()
      list(APPEND sources ${library_dir}/${source})
    endif()
  endforeach()
  add_library(${library}_fuzzed STATIC ${sources})
  target_include_directories(${library}_fuzzed PUBLIC $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
  target_compile_options(${library}_fuzzed PRIVATE ${REQUEST_FUZZ_LIB_FLAGS})
  get_target_property(library_links ${library} INTERFACE_LINK_LIBRARIES)
  if(NOT library_links)
    return()
  endif()
  set(links)
  foreach(link IN LISTS library_links)
    set(ours FALSE)
    if(TARGET ${link})
      get_target_property(link_imported ${link} IMPORTED)
      get_target_property(link_type ${link} TYPE)
      if(NOT link_imported AND link_type MATCHES "^(STATIC|SHARED)_LIBRARY$")
        set(ours TRUE)
      endif()
    endif()
    if(ours)
      request_fuzz_instrumented_copy(${link})
      list(APPEND links ${link}_fuzzed)
    else()
      list(APPEND links ${link})
    endif()
  endforeach()
  target_link_libraries(${library}_fuzzed PUBLIC ${links})
endfunction()

request_fuzz_instrumented_copy(vistrel_app)

foreach(target request_fuzz mem_url_fuzz)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp ${CMAKE_CURRENT_LIST_DIR}/request_fuzz_entry.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(${target} PRIVATE vistrel_app_fuzzed)
  target_compile_options(${target} PRIVATE ${REQUEST_FUZZ_FLAGS})
  target_link_options(${target} PRIVATE ${REQUEST_FUZZ_FLAGS})
endforeach()
