# Sourced: the run-time options of AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer for the instrumented build (the sanitizer suite
# and the fuzzers), with the suppressions kept in tests/sanitizers/.
sanitizers="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/sanitizers"
# JavaScriptCore's collector finds live values by scanning the machine stack;
# frames moved to AddressSanitizer's fake stack would hide them from it.
# new_delete_type_mismatch is off: Chromium inside Qt WebEngine frees some of
# its objects through a base class of another size (with its own sized
# delete), which AddressSanitizer reports on every page that closes; the
# check cannot be limited to one library.
export ASAN_OPTIONS="detect_stack_use_after_return=0:new_delete_type_mismatch=0:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$sanitizers/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$sanitizers/ubsan.supp:${UBSAN_OPTIONS:-}"
unset sanitizers
# No OpenGL for Qt: the web engine then composites in software, as on a
# display without OpenGL. Mesa's driver, loaded for a GL context, is unloaded
# when the display closes, and what it still held then shows as leaks of an
# unknown module, which no suppression can name.
export QT_XCB_GL_INTEGRATION=none
