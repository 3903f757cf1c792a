# The image decoder comes from the system's stb (libstb-dev), with six small
# repairs applied at configure time. Fuzzing found that this version trusts a
# JPEG's Huffman table counts (writing past its tables), reads a symbol past its
# table for a bad code, shifts by a negative count once a corrupt stream has
# used up its bits, and lets a scan use a Huffman table the file never defined:
# the decoder's memory is not cleared, so the code search ran on whatever the
# allocator handed back, past the end of its table. The decoder is now cleared
# when made and refuses an undefined table (only a defined one has the search's
# end marker). A PNG whose first data chunk is empty also had the reader copy
# zero bytes into a buffer not yet made (a null pointer handed to memcpy). Each repair makes the decoder fail or carry on inside its
# tables; none changes how a well-formed image decodes. A header that no longer
# contains the text being repaired stops the configure, so a new stb version is
# looked at before it is used.
set(stb_source /usr/include/stb/stb_image.h)
if(NOT EXISTS ${stb_source})
  message(FATAL_ERROR "stb_image.h not found: install libstb-dev")
endif()
file(READ ${stb_source} stb_text)

function(stb_repair before after)
  string(FIND "${stb_text}" "${before}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "stb_image.h: cannot find the text to repair:\n${before}")
  endif()
  string(REPLACE "${before}" "${after}" repaired "${stb_text}")
  set(stb_text "${repaired}" PARENT_SCOPE)
endfunction()

stb_repair(
  "            L -= 17;\n            if (tc == 0) {"
  "            L -= 17;\n            if (n > 256) return stbi__err(\"bad DHT header\",\"Corrupt JPEG\");\n            if (tc == 0) {")
stb_repair(
  "   c = ((j->code_buffer >> (32 - k)) & stbi__bmask[k]) + h->delta[k];\n"
  "   c = ((j->code_buffer >> (32 - k)) & stbi__bmask[k]) + h->delta[k];\n   if (c < 0 || c >= 256) return -1;\n")
stb_repair(
  "      j->code_buffer |= b << (24 - j->code_bits);"
  "      if (j->code_bits < 0) j->code_bits = 0;\n      j->code_buffer |= b << (24 - j->code_bits);")
stb_repair(
  "   if (j->code_bits < 16) stbi__grow_buffer_unsafe(j);\n\n   // look at the top FAST_BITS"
  "   if (h->maxcode[17] != 0xffffffff) return -1; // a table the file never defined\n   if (j->code_bits < 16) stbi__grow_buffer_unsafe(j);\n\n   // look at the top FAST_BITS")
stb_repair(
  "   if (!j) return stbi__errpuc(\"outofmem\", \"Out of memory\");\n   STBI_NOTUSED(ri);\n"
  "   if (!j) return stbi__errpuc(\"outofmem\", \"Out of memory\");\n   memset(j, 0, sizeof(stbi__jpeg));\n   STBI_NOTUSED(ri);\n")
stb_repair(
  "   if (s->img_buffer+n <= s->img_buffer_end) {\n      memcpy(buffer, s->img_buffer, n);"
  "   if (s->img_buffer+n <= s->img_buffer_end) {\n      if (n > 0) memcpy(buffer, s->img_buffer, n);")

set(stb_dir ${CMAKE_CURRENT_BINARY_DIR}/stb_repaired)
# Written beside and copied over only when different, so a re-configure does not
# rebuild the decoder.
file(WRITE ${stb_dir}/stb_image_repaired.h.new "${stb_text}")
configure_file(${stb_dir}/stb_image_repaired.h.new ${stb_dir}/stb_image_repaired.h COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${stb_source})
target_include_directories(platform_d3dx PRIVATE ${stb_dir})
