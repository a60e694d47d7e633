# Run after protoc on one generated header (-DHEADER=...): wraps it so that
# enumerators named like common macros (the severities DEBUG, INFO, WARNING,
# ERROR, ERR, CRITICAL) compile where such macros are defined, and the macros
# are back after the header.
set(names DEBUG INFO WARNING ERROR ERR CRITICAL)
set(begin "// Enumerator names of the schemas are no macros here.\n")
set(end "")
foreach(n ${names})
  string(APPEND begin "#pragma push_macro(\"${n}\")\n#undef ${n}\n")
  string(PREPEND end "#pragma pop_macro(\"${n}\")\n")
endforeach()
file(READ ${HEADER} body)
file(WRITE ${HEADER} "${begin}${body}${end}")
