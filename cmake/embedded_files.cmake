# Small binary files compiled into the program as constant data.

# embed_file(<output.cpp> <input> <namespace::symbol>)
# Writes a source that defines `std::span<const std::uint8_t> <symbol>()`.
function(embed_file output input symbol)
  add_custom_command(
    OUTPUT ${output}
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/embed-file.py ${input} ${output} ${symbol}
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/scripts/embed-file.py
    VERBATIM)
endfunction()

# embed_png_rgba(<output.cpp> <input.png> <namespace::symbol>)
# Decodes a PNG at build time and writes its straight RGBA pixels.
function(embed_png_rgba output input symbol)
  add_custom_command(
    OUTPUT ${output}
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/embed-file.py --rgba ${input} ${output} ${symbol}
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/scripts/embed-file.py
    VERBATIM)
endfunction()
