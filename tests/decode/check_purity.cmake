# Fails when an object of the decoding layer needs a symbol that would make
# it impure: allocation, stdio, the dynamic loader, or the device ELF
# service (directly or through the library's forwarding functions).
#   cmake -DNM=<nm> -DOBJECTS=<obj>|<obj>... -P check_purity.cmake
if(NOT NM OR NOT OBJECTS)
  message(FATAL_ERROR "usage: cmake -DNM=<nm> -DOBJECTS=<a.o>|<b.o>... -P check_purity.cmake")
endif()
string(REPLACE "|" ";" objects "${OBJECTS}")

# Mangled names: _Znw/_Zna are operator new and new[], _Zdl/_Zda operator
# delete and delete[]; exceptions allocate as well.
set(forbidden
  "^(malloc|calloc|realloc|free|aligned_alloc|posix_memalign|memalign|valloc|strdup|strndup)$"
  "^_Zn[wa]" "^_Zd[la]" "^__cxa_(allocate_exception|throw)$"
  "^(printf|fprintf|vprintf|vfprintf|dprintf|puts|fputs|putc|fputc|putchar|fwrite|fflush)$"
  "^(fopen|fclose|perror|flockfile|funlockfile|stdout|stderr)$"
  "^__(printf|fprintf|vfprintf)_chk$" "^_IO_"
  "^(dlopen|dlsym|dlvsym|dlclose|dlerror)$"
  "tarnELF")

set(faults "")
foreach(object ${objects})
  execute_process(COMMAND ${NM} -u ${object}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} -u ${object} failed: ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    # "U name" or "name" (with or without the type letter); drop a version.
    string(REGEX REPLACE "^U[ \t]+" "" symbol "${line}")
    string(REGEX REPLACE "@.*$" "" symbol "${symbol}")
    foreach(pattern ${forbidden})
      if(symbol MATCHES "${pattern}")
        get_filename_component(name ${object} NAME)
        string(APPEND faults "  ${name} needs ${symbol}\n")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

list(LENGTH objects count)
if(NOT faults STREQUAL "")
  message(FATAL_ERROR "the decoding layer is not pure:\n${faults}")
endif()
message(STATUS "${count} objects of the decoding layer need no allocation, stdio, loader or service symbol")
