# cmake -DIN=FILE -DOUT=FILE.cpp -DNAME=kName -DHEADER=name.h -P embed_text.cmake
# Writes the text of IN as the string_view NAME (declared in HEADER), so a
# program can carry a file of the source tree without needing it at run time.
file(READ "${IN}" text)
set(delimiter "embedded_text")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the delimiter )${delimiter}\"")
endif()
get_filename_component(source "${IN}" NAME)
file(WRITE "${OUT}.new"
  "// ${source} as text, written by cmake/embed_text.cmake at build time.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace vistrel::tools {\n\n"
  "const std::string_view ${NAME} = R\"${delimiter}(${text})${delimiter}\";\n\n"
  "}  // namespace vistrel::tools\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
