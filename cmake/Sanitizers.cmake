# SPDX-License-Identifier: GPL-2.0-only
# Sanitizer builds (scripts/sanitize.sh, fuzz/run.sh): -DTAVREN_SANITIZE=
# address,undefined or thread builds everything with those sanitizers.
set(TAVREN_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")
if(TAVREN_SANITIZE)
  add_compile_options(-fsanitize=${TAVREN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TAVREN_SANITIZE})
endif()

# ThreadSanitizer cannot see Qt's own locks. Every program that hands calls
# between threads through Qt (the launcher, the test programs) is told how Qt
# orders them: tavren_sanitizer_support(<target>) links that in, under
# ThreadSanitizer only.
set(TAVREN_QT_HANDOVER_ORDER ${PROJECT_SOURCE_DIR}/sanitizers/QtHandOverOrder.cpp)
function(tavren_sanitizer_support target)
  if(TAVREN_SANITIZE MATCHES "thread")
    target_sources(${target} PRIVATE ${TAVREN_QT_HANDOVER_ORDER})
  endif()
endfunction()
