# orvo_attach_version(<target>): gives a program or shared library its version
# record (see utils/module_info.h).
function(orvo_attach_version target)
endfunction()
