# Generates a C++ source that embeds every file under DIST_DIR into the program
# with the assembler's .incbin (fast at any size, unlike byte-array sources),
# together with a table of {path, MIME type, bytes}.
#
#   cmake -DDIST_DIR=... -DOUTPUT=.../embedded_assets.cpp -P EmbedFiles.cmake
#
# The output is rewritten only when the file set or a file's contents change,
# so an unchanged front end costs no rebuild. Each file's SHA-256 is part of
# the generated text, which also keeps ccache from reusing a stale object
# (.incbin contents are invisible to the preprocessor).

if(NOT DIST_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "EmbedFiles.cmake needs -DDIST_DIR and -DOUTPUT")
endif()

# Extension -> MIME type of what a Vite build emits. Module scripts must be
# served as text/javascript or the web view refuses them.
set(mime_html "text/html; charset=utf-8")
set(mime_js "text/javascript; charset=utf-8")
set(mime_mjs "text/javascript; charset=utf-8")
set(mime_css "text/css; charset=utf-8")
set(mime_json "application/json")
set(mime_map "application/json")
set(mime_txt "text/plain; charset=utf-8")
set(mime_svg "image/svg+xml")
set(mime_png "image/png")
set(mime_jpg "image/jpeg")
set(mime_jpeg "image/jpeg")
set(mime_gif "image/gif")
set(mime_webp "image/webp")
set(mime_ico "image/x-icon")
set(mime_woff "font/woff")
set(mime_woff2 "font/woff2")
set(mime_ttf "font/ttf")
set(mime_otf "font/otf")
set(mime_wasm "application/wasm")

set(files "")
if(IS_DIRECTORY "${DIST_DIR}")
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIST_DIR}" "${DIST_DIR}/*")
  list(SORT files)
endif()
if(NOT files)
  message(WARNING "No built front end in ${DIST_DIR}: the program will serve no page")
endif()

set(asm "")
set(table "")
set(decls "")
set(index 0)
foreach(rel IN LISTS files)
  set(abs "${DIST_DIR}/${rel}")
  get_filename_component(ext "${rel}" LAST_EXT)
  string(TOLOWER "${ext}" ext)
  string(REGEX REPLACE "^\\." "" ext "${ext}")
  if(DEFINED mime_${ext})
    set(mime "${mime_${ext}}")
  else()
    set(mime "application/octet-stream")
  endif()
  file(SHA256 "${abs}" digest)

  # The path sits in an assembler string inside a C++ string literal.
  string(REPLACE "\\" "\\\\\\\\" asm_path "${abs}")
  string(REPLACE "\"" "\\\\\\\"" asm_path "${asm_path}")
  string(REPLACE "\\" "\\\\" cpp_rel "${rel}")
  string(REPLACE "\"" "\\\"" cpp_rel "${cpp_rel}")

  set(sym "corvalen_asset_${index}")
  string(APPEND asm "    \".balign 16\\n\"\n")
  string(APPEND asm "    \"${sym}: .incbin \\\"${asm_path}\\\"\\n\"\n")
  string(APPEND asm "    \"${sym}_end:\\n\"\n")
  string(APPEND decls "extern \"C\" const char ${sym}[], ${sym}_end[];\n")
  string(APPEND table "      {\"${cpp_rel}\", \"${mime}\", {${sym}, static_cast<std::size_t>(${sym}_end - ${sym})}},  // sha256 ${digest}\n")
  math(EXPR index "${index} + 1")
endforeach()

set(text "// Generated from frontend/dist by cmake/EmbedFiles.cmake; do not edit.\n")
string(APPEND text "#include <cstddef>\n#include \"shell/assets.hpp\"\n\n")
if(index GREATER 0)
  string(APPEND text "__asm__(\n    \".pushsection .rodata.corvalen_assets,\\\"a\\\",@progbits\\n\"\n${asm}    \".popsection\\n\");\n\n${decls}\n")
endif()
string(APPEND text "namespace corvalen::shell {\n\nstd::span<const Asset> embeddedAssets() {\n")
if(index GREATER 0)
  string(APPEND text "  static const Asset table[] = {\n${table}  };\n  return table;\n")
else()
  string(APPEND text "  return {};\n")
endif()
string(APPEND text "}\n\n}  // namespace corvalen::shell\n")

file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
